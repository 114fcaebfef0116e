/*
 * Starts one plugin, from a library or linked in, and keeps what it registers. Start sets gHost
 * and then calls the plugin's main function with a resolver, which turns service names into
 * function pointers. Those functions carry no context, so they reach the Host through gHost.
 * Registered classes build on the layout, members and hooks of their superclass, and later calls
 * look them up by name.
 */
#include "host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <new>
#include <utility>

#include "host/heap.h"
#include "korrindel/host_services.h"

namespace korrindel::host {
namespace {

Host* gHost = nullptr;

using ServiceEntry = std::pair<const std::string_view, void*>;

// The service's own type checks the function that is offered for it.
template <class Signature>
ServiceEntry Offer(HostService<Signature> service,
                   typename HostService<Signature>::Function function) {
  // The parameter's type also picks the overload where a set such as Lock is offered. The caller
  // must convert the pointer back to that type.
  return {service.name, reinterpret_cast<void*>(function)};
}

HostString* BuildString(const char* bytes, int32_t length) {
  return length < 0 ? nullptr : NewString(bytes, length);
}

HostString* GetPath(HostObject* folderItem) {
  return NewString(folderItem->bytes.data(), folderItem->bytes.size());
}

HostString* ReadStringArray(HostArray* array, int32_t index) {
  // The cast turns a negative index into a huge one, -1 into the largest size_t, so one comparison
  // covers both ends.
  if (static_cast<size_t>(index) >= array->elements.size()) return nullptr;
  HostString* element = array->elements[index].GetHandle();
  // The array keeps its own reference and the caller gets another to unlock; a nil element passes
  // through.
  Lock(element);
  return element;
}

void LockPicture(HostObject* picture, HostPictureDescription* description) {
  description->bitmap = picture->bitmap.get();
  ++gLiveCounts.pictureLocks;
}

HostObject* BuildPicture(void* bitmap, uint8_t /*flag*/) {
  HostObject* picture = NewObject(kPictureClass);
  // From here the picture owns the bitmap and releases it with std::free, so it must come from
  // malloc.
  picture->bitmap.reset(bitmap);
  return picture;
}

HostObject* NewMemoryBlock(int32_t size) {
  HostObject* block = NewObject(kMemoryBlockClass);
  block->bytes.resize(std::max(size, 0));
  return block;
}

}  // namespace

struct Host::Services {
  static HostObject* NewInstance(const char* className) {
    const Class* objectClass = gHost->FindClass(className);
    return objectClass ? NewObject(*objectClass) : nullptr;
  }

  static void RegisterMethod(const Zelp_MethodDefinition* method) {
    gHost->mModuleMethods.Add(ParseMethod(*method, Role::ModuleMethod));
  }

  static void* Resolve(const char* name) {
    using namespace service;
    // Built at the first lookup and kept for later Hosts, which works because the functions read
    // gHost when called and capture nothing.
    static const std::map<std::string_view, void*> kServices = {
        Offer(kRegisterPluginVersion, [](int32_t version) { gHost->mPluginVersion = version; }),
        Offer(kRegisterClass, [](Zelp_ClassDefinition* record) { gHost->RegisterClass(*record); }),
        Offer(kRegisterMethod, RegisterMethod),
        Offer(kGetHostVersion, [] { return gHost->mOptions.version; }),
        Offer(kInRuntime, []() -> uint8_t { return gHost->mOptions.inRuntime; }),
        Offer(kNewInstance, NewInstance),
        Offer(kLockObject, Lock),
        Offer(kUnlockObject, Unlock),
        Offer(kBuildString, BuildString),
        Offer(kGetCString, [](HostString* string) -> const char* { return string->buffer + 1; }),
        Offer(kUnlockString, Unlock),
        Offer(kPathFromFolderItem, GetPath),
        Offer(kUpperBound,
              [](HostArray* array) { return static_cast<int32_t>(array->elements.size()) - 1; }),
        Offer(kReadStringArray, ReadStringArray),
        Offer(kLockPicture, LockPicture),
        Offer(kUnlockPicture, [](HostObject*) { --gLiveCounts.pictureLocks; }),
        Offer(kBuildPicture, BuildPicture),
        Offer(kNewMemoryBlock, NewMemoryBlock),
        Offer(kGetMemoryBlockBytes, [](HostObject* block) -> void* { return block->bytes.data(); }),
        Offer(kGetMemoryBlockSize,
              [](HostObject* block) { return static_cast<int32_t>(block->bytes.size()); }),
    };
    // A resolver is a C function, which the plugin may call where nothing may throw. So it finds
    // without making a string, and a lookup that cannot be counted for want of memory is not.
    const std::string_view key(name);
    try {
      ++gHost->mLookups[std::string(key)];
    } catch (const std::bad_alloc&) {
    }
    const auto found = kServices.find(key);
    const bool isOffered =
        found != kServices.end() && !gHost->mOptions.withheldServices.contains(key);
    return isOffered ? found->second : nullptr;
  }
};

Host::Host(const std::string& libraryPath, Options options)
    : mLibrary(dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose),
      mOptions(std::move(options)) {
  void* pluginMain = mLibrary ? dlsym(mLibrary.get(), "REALPluginMain") : nullptr;
  // dlsym is skipped when dlopen has failed, so dlerror still tells of the call that went wrong.
  if (!pluginMain) throw Error(dlerror());
  Start(reinterpret_cast<void (*)(HostResolver)>(pluginMain));
}

Host::Host(void (*pluginMain)(HostResolver), Options options) : mOptions(std::move(options)) {
  Start(pluginMain);
}

// mLibrary is declared first and so destroyed last: the classes, which point to records and hooks
// of the plugin, go before it is unloaded.
Host::~Host() {
  gHost = nullptr;
  FreeSpareBlocks();
}

void Host::Start(void (*pluginMain)(HostResolver)) {
  // Tested before gHost is set, so a refused second Host leaves the first one in place.
  if (gHost) throw Error("there is a Host already");
  gHost = this;
  pluginMain(Services::Resolve);
}

void Host::RegisterClass(Zelp_ClassDefinition& definition) {
  const Class* super = definition.superName ? FindClass(definition.superName) : nullptr;
  const size_t offset = super ? super->objectSize : sizeof(HostObject);
  // A class's data follows that of its superclass, and the plugin's own record receives the
  // offset. With H for sizeof(HostObject), a top class of 24 bytes gets offset H and size H + 24;
  // a class of 8 bytes below it gets offset H + 24 and size H + 32.
  definition.dataOffset = static_cast<intptr_t>(offset);
  // A deque does not move its elements as it grows at the end, so pointers to classes and to
  // inherited member lists stay valid.
  mClasses.push_back({definition.name, super, &definition, offset + definition.dataSize,
                      MemberList(ParseMembers(definition), super ? &super->members : nullptr)});
  Class& added = mClasses.back();
  if (super) {
    added.constructors = super->constructors;
    added.destructors = super->destructors;
  }
  if (definition.constructor) added.constructors.push_back(definition.constructor);
  if (definition.destructor) {
    // For C below B below A, the constructors run as A, B, C and the destructors as C, B, A.
    added.destructors.insert(added.destructors.begin(), definition.destructor);
  }
  // A new name starts as null. A later class of the same name stays in mClasses, but lookups keep
  // finding the first.
  const Class*& first = mClassesByName[added.name];
  if (!first) first = &added;
}

const Class* Host::FindClass(std::string_view name) const {
  const Class* const* found = mClassesByName.Find(name);
  return found ? *found : nullptr;
}

const Class& Host::GetClass(std::string_view name) const {
  if (const Class* found = FindClass(name)) return *found;
  throw Error("no class " + std::string(name));
}

int Host::CountLookups(const std::string& serviceName) const {
  const auto found = mLookups.find(serviceName);
  return found == mLookups.end() ? 0 : found->second;
}

Value Host::CallModuleMethod(std::string_view name, const std::vector<Value>& arguments) const {
  const Member* method = FindMember(mModuleMethods, Role::ModuleMethod, name, arguments);
  if (!method) throw Error("no module method " + std::string(name) + " with these arguments");
  // A module method has no object, and Invoke adds none for this role.
  return Invoke(*method, nullptr, arguments);
}

}  // namespace korrindel::host
