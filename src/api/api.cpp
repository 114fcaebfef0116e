#include "api/api.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "api/data_base.h"
#include "dump/registration.h"
#include "kernel/base/kernel.h"
#include "sql/formula/method_compiler.h"

namespace korrindel {
namespace {

// It owns them, but not so as to destroy them when the process ends: the host and the caches may be
// gone by then.
std::vector<APX_DataBase*> APX_DataBaseList;
bool gStarted = false;

// A host object that is released on the way may take other databases with it, so the list is
// searched anew each time.
template <class Test>
APX_DataBase* FindDataBase(Test test) {
  const auto found = std::find_if(APX_DataBaseList.begin(), APX_DataBaseList.end(), test);
  return found == APX_DataBaseList.end() ? nullptr : *found;
}

}  // namespace

void APX_Initialize() {
  gStarted = true;
  KRN_InitKernel();
  ENG_RegisterFormulaCompiler();
  ENG_RegisterDumps();
}

void APX_Shutdown() {
  if (!gStarted) return;
  const auto isDoomed = [](const APX_DataBase* database) { return !database->mSurvivesShutdown; };
  while (APX_DataBase* database = FindDataBase(isDoomed)) database->Destroy();
  const auto isOpen = [](const APX_DataBase* database) { return database->IsOpen(); };
  while (APX_DataBase* database = FindDataBase(isOpen)) database->CloseQuietly();
  gStarted = false;
  KRN_ShutDownKernel();
}

APX_DataBase& APX_DataBase::New() {
  auto database = std::make_unique<APX_DataBase>(Passkey());
  database->mSurvivesShutdown = !gStarted;
  APX_DataBaseList.push_back(database.get());
  return *database.release();
}

void APX_DataBase::Destroy() {
  const std::unique_ptr<APX_DataBase> self(this);
  std::erase(APX_DataBaseList, this);
}

}  // namespace korrindel
