/*
 * Adds the list, tree, menu and rich text tags to the same map as the other stock controls. The
 * ControlFactory constructor calls RegisterLists as its last step, so these entries exist before
 * anyone can use the factory, and they would replace an earlier entry with the same key.
 */
#include "kit/control_factory.h"
#include "kit/list_container_element_ui.h"
#include "kit/list_header_item_ui.h"
#include "kit/list_header_ui.h"
#include "kit/list_label_element_ui.h"
#include "kit/list_text_element_ui.h"
#include "kit/list_ui.h"
#include "kit/menu_element_ui.h"
#include "kit/menu_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/tree_node_ui.h"
#include "kit/tree_view_ui.h"

namespace kit {

namespace {
template <typename T>
CControlUI* Make() {
  return new T;
}
}  // namespace

// Takes no lock itself: a call after construction would race with Create.
void ControlFactory::RegisterLists() {
  makers_[Key("List")] = Make<CListUI>;
  makers_[Key("ListHeader")] = Make<CListHeaderUI>;
  makers_[Key("ListHeaderItem")] = Make<CListHeaderItemUI>;
  makers_[Key("ListLabelElement")] = Make<CListLabelElementUI>;
  makers_[Key("ListTextElement")] = Make<CListTextElementUI>;
  makers_[Key("ListContainerElement")] = Make<CListContainerElementUI>;
  makers_[Key("TreeView")] = Make<CTreeViewUI>;
  makers_[Key("TreeNode")] = [] { return static_cast<CControlUI*>(new CTreeNodeUI); };
  makers_[Key("RichEdit")] = Make<CRichEditUI>;
  makers_[Key("Menu")] = Make<CMenuUI>;
  makers_[Key("MenuElement")] = Make<CMenuElementUI>;
}

}  // namespace kit
