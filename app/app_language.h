#pragma once
// The language the windows take their texts from: the program's own manager
// unless another one has been put in its place (tests use one over a folder
// of their own).
#include "texts/language_manager.h"

namespace halvo {

CLanguageManager& AppLanguage();
// Not owned; nullptr goes back to GetLanguageManager().
void SetAppLanguage(CLanguageManager* manager);

}  // namespace halvo
