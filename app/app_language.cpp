/*
 * Hands out one language manager, swapped through an atomic pointer; with null set,
 * GetLanguageManager() supplies it.
 */
#include "app/app_language.h"

#include <atomic>

namespace halvo {
namespace {
std::atomic<CLanguageManager*> g_language{nullptr};
}

CLanguageManager& AppLanguage() {
  CLanguageManager* m = g_language.load();
  return m ? *m : GetLanguageManager();
}

void SetAppLanguage(CLanguageManager* manager) { g_language = manager; }

}  // namespace halvo
