// A stand-in host: it loads the plugin, offers it every service, and lets a C++ program use the
// registered classes by name, as a host program would. It knows the plugin only by its headers.
//
//   Host host(KORRINDEL_LIBRARY);
//   host.Call("KorrindelInit", 8 << 20);
//   Object db = host.New("KDataBase");
//   Object people = host.New("KBaseObject", "People");
//   Object name = host.New("KVarChar", "name", 100);
//   if (!db.Call("Create", FolderItem("people"), 1, 32768)) std::cerr << db.Get("ErrString");
//   name.Set("Value", "Ada");
//   people.Call("AddRecord");
//
// Services take no context, so a process has one Host at a time. It must outlive its objects.

#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/bound.h"
#include "host/classes.h"
#include "host/value.h"

namespace korrindel::host {

// What kind of host to be.
struct Options {
  double version = 5.5;
  bool inRuntime = true;
  // The resolver does not know these. The plugin keeps a service that it has once found.
  std::set<std::string, std::less<>> withheldServices = {};
};

class Host {
 public:
  // Loads the library, and unloads it in the end. Throws Error when it is no plugin.
  explicit Host(const std::string& libraryPath, Options options = {});
  // For a plugin that is linked into the program: Host host(REALPluginMain).
  explicit Host(void (*pluginMain)(HostResolver), Options options = {});
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  // Makes an object. With arguments, the method named like the class is then called on it.
  template <class... Arguments>
  Object New(std::string_view className, const Arguments&... arguments) const {
    Object object(NewObject(GetClass(className)));
    if constexpr (sizeof...(arguments) > 0) object.Call(className, arguments...);
    return object;
  }

  // Calls a module method.
  template <class... Arguments>
  Value Call(std::string_view method, const Arguments&... arguments) const {
    return CallModuleMethod(method, {Value(arguments)...});
  }

  // They may be changed at any time.
  Options& GetOptions() { return mOptions; }

  // What the plugin has registered, in its order.
  int32_t GetPluginVersion() const { return mPluginVersion; }
  const std::deque<Class>& GetClasses() const { return mClasses; }
  const MemberList& GetModuleMethods() const { return mModuleMethods; }
  // Throws Error for an unknown name.
  const Class& GetClass(std::string_view name) const;

  // How often the plugin has asked the resolver for a service.
  int CountLookups(const std::string& serviceName) const;
  static LiveCounts CountLive() { return gLiveCounts; }

 private:
  struct Services;

  void Start(void (*pluginMain)(HostResolver));
  void RegisterClass(Zelp_ClassDefinition& definition);
  const Class* FindClass(std::string_view name) const;
  Value CallModuleMethod(std::string_view name, const std::vector<Value>& arguments) const;

  std::unique_ptr<void, int (*)(void*)> mLibrary{nullptr, nullptr};
  Options mOptions;
  int32_t mPluginVersion = 0;
  std::deque<Class> mClasses;
  NameTable<const Class*> mClassesByName;  // the first of a name
  MemberList mModuleMethods;
  std::map<std::string, int> mLookups;
};

}  // namespace korrindel::host
