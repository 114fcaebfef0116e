/*
 * Compares what the library registers with a host against recorded text: the class table below,
 * interface.txt and two pages of the documentation. Changing a class, a member or an error message
 * therefore means changing these records too. Most tests only load the library and read the
 * definitions that the host collected. The Interface test also starts the engine, makes one object
 * of each class, shuts the engine down and then calls the members on those objects.
 */
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <sstream>

#include "kernel/base/error.h"
#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

using host::Host;
using testing::HasSubstr;

// The span points into the definition of the class and owns nothing, so it must not outlive that
// definition.
std::span<const Zelp_MethodDefinition> MethodsOf(const host::Class& hostClass) {
  return {hostClass.definition->methods, static_cast<size_t>(hostClass.definition->methodCount)};
}

TEST(Registration, ClassesAndModuleMethodsComeInOrder) {
  const Host host(KORRINDEL_LIBRARY);
  EXPECT_EQ(host.GetPluginVersion(), 5);

  // Name, super class, words of data, constructor and destructor, properties, methods.
  std::ostringstream classes;
  for (const host::Class& hostClass : host.GetClasses()) {
    const Zelp_ClassDefinition& record = *hostClass.definition;
    EXPECT_EQ(record.version, 5);
    classes << record.name << ' ' << (record.superName ? record.superName : "-") << ' '
            << record.dataSize / sizeof(void*) << ' ' << (record.constructor ? 'c' : '-')
            << (record.destructor ? 'd' : '-') << ' ' << record.propertyCount << ' '
            << record.methodCount << '\n';
  }
  // The first row reads: no super class, two words of data, a constructor and a destructor, 11
  // properties, 18 methods. The order is part of the test; a super class stands before the classes
  // built on it, as KString before KVarChar.
  EXPECT_EQ(classes.str(), R"(KDataBase - 2 cd 11 18
KBaseObject - 1 cd 6 49
KCursor - 1 -d 6 66
KField - 1 -d 10 7
KBoolean KField 1 -- 1 4
KByte KField 1 -- 1 2
KShort KField 1 -- 1 2
KUShort KField 1 -- 1 2
KMedium KField 1 -- 1 2
KUMedium KField 1 -- 1 2
KLong KField 1 -- 1 2
KULong KField 1 -- 1 2
KLLong KField 1 -- 1 2
KULLong KField 1 -- 1 2
KFloat KField 1 -- 1 2
KDouble KField 1 -- 1 2
KString KField 1 -- 4 5
KVarChar KString 1 -- 0 3
KFixedBinary KField 1 -- 2 3
KVarBinary KField 1 -- 2 3
KDate KField 1 -- 3 3
KTime KField 1 -- 3 3
KDateTime KField 1 -- 6 4
KBLOB KField 1 -- 2 9
KText KBLOB 1 -- 3 5
KPicture KBLOB 1 -- 0 6
KObjectPtr KField 1 -- 4 3
)");

  std::string methods;
  for (const host::Member& method : host.GetModuleMethods()) methods += method.name + ' ';
  EXPECT_EQ(methods,
            "KorrindelInit KorrindelShutDown KorrindelVersion KorrindelDebugON KorrindelDebugOFF "
            "KorrindelSetExtensions ");
  EXPECT_EQ(host.Call("KorrindelVersion"), "1.9.7");
}

TEST(Registration, HostsWithoutArraysGetNoBoundStatements) {
  // Version 4.0 is the first here to get the 18th method, the one with Binds(). A host that cannot
  // tell its version counts as an old one, while a version that is not a number counts as a new
  // one.
  const std::pair<host::Options, size_t> kCases[] = {
      {{.version = 3.9}, 17},
      {{.version = 4.0}, 18},
      {{.withheldServices = {"REALGetRBVersion"}}, 17},
      {{.version = NAN}, 18},
  };
  for (const auto& [options, count] : kCases) {
    const Host host(KORRINDEL_LIBRARY, options);
    const auto methods = MethodsOf(host.GetClass("KDataBase"));
    EXPECT_EQ(methods.size(), count);
    // Looks at the last method, so the bound form has to stay at the end of the table, right after
    // LoadDump.
    EXPECT_THAT(methods.back().declaration, HasSubstr(count == 17 ? "LoadDump" : "Binds()"));
  }
}

TEST(Registration, GoesOnWithoutAService) {
  const Host host(KORRINDEL_LIBRARY,
                  {.withheldServices = {"RegisterPluginVersion", "PluginRegisterClass"}});
  // One lookup for each of the 27 classes: a failed lookup does not stop the registration, and the
  // module methods still arrive.
  EXPECT_EQ(host.CountLookups("PluginRegisterClass"), 27);
  EXPECT_EQ(host.GetModuleMethods().size(), 6u);
}

TEST(Registration, AServiceIsAskedForUntilItIsFound) {
  Host host(KORRINDEL_LIBRARY, {.withheldServices = {"REALBuildString"}});
  for (int i = 0; i < 2; ++i) EXPECT_EQ(host.Call("KorrindelVersion"), nullptr);
  host.GetOptions().withheldServices.clear();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(host.Call("KorrindelVersion"), "1.9.7");
  // Two failed lookups and one that succeeds make 3. The fourth call uses the service already
  // found.
  EXPECT_EQ(host.CountLookups("REALBuildString"), 3);
}

TEST(Registration, TheLibraryShowsZlibAndHidesItself) {
  // RTLD_NOW resolves the symbols while loading, so an unresolved one fails here and not at a
  // later call. The pointer closes the library at the end of the test, and skips that if loading
  // gave null.
  const std::unique_ptr<void, int (*)(void*)> library(dlopen(KORRINDEL_LIBRARY, RTLD_NOW), dlclose);
  ASSERT_TRUE(library) << dlerror();
  EXPECT_TRUE(dlsym(library.get(), "deflate"));
  // The mangled name of korrindel::APX_Initialize(), which must not be visible from outside.
  EXPECT_FALSE(dlsym(library.get(), "_ZN9korrindel14APX_InitializeEv"));
}

// interface.txt has a line for each member: its declaration, its trace on a wrapper that stands for
// nothing, and what it then does with the last error. Hosts rely on all three.
class Interface : public StoppedPluginTest {
 protected:
  // Plants a known error code, invokes the member under trace level 2 and then looks at the code.
  // If 310 is still there the member keeps it, 0 means it clears it, and another number is an
  // error of its own. This works because switching the trace on and off leaves the code alone.
  std::string Probe(const host::Member& member, const Object& wrapper) {
    std::vector<Value> arguments;
    for (const host::Type& type : member.parameters) {
      if (type.kind == host::Kind::Boolean) {
        arguments.emplace_back(false);
      } else {
        // Passes nil wherever the type takes it, and otherwise 0.
        arguments.push_back(Value().Fits(type) ? Value() : Value(0));
      }
    }
    CauseError();
    std::istringstream trace(Trace(2, [&] { host::Invoke(member, wrapper, arguments); }));
    std::string line;
    std::getline(trace, line);
    // Cuts the line at its last "...", which every traced call must therefore contain.
    line.erase(line.rfind("..."));
    const int32_t code = LastError();
    if (code == kCausedError) return line + " keeps";
    return line + (code == 0 ? " clears" : " gives " + std::to_string(code));
  }
};

TEST_F(Interface, EveryMemberIsDeclaredTracedAndClearsAsRecorded) {
  Start();
  // The objects are made while the engine runs and outlive the shutdown below, which leaves them
  // standing for nothing. They are released at the end of the test, before the fixture counts what
  // is left.
  std::vector<Object> wrappers;
  for (const host::Class& hostClass : mHost.GetClasses())
    wrappers.push_back(mHost.New(hostClass.name));
  mHost.Call("KorrindelShutDown");

  std::string text;
  for (const Object& wrapper : wrappers) {
    const host::Class& hostClass = wrapper.GetClass();
    // These two walk the definition in step with the members: a getter takes the next property, a
    // method the next method. A member with another role, such as a setter, repeats the
    // declaration before it, so it has to follow its getter.
    auto property = hostClass.definition->properties;
    auto method = MethodsOf(hostClass).begin();
    text += hostClass.name + '\n';
    std::string declaration;
    for (const host::Member& member : hostClass.members) {
      if (member.role == host::Role::Getter) {
        declaration = member.name + " as " + (property++)->type;
      } else if (member.role == host::Role::Method) {
        declaration = (method++)->declaration;
      }
      text += "  " + declaration + " | " + Probe(member, wrapper) + '\n';
    }
  }
  EXPECT_EQ(text, ReadFileText(KORRINDEL_SOURCE_DIR "/tests/binding/interface.txt"));
}

TEST(Reference, NamesEveryClassMemberAndMessage) {
  const std::string reference = ReadFileText(KORRINDEL_SOURCE_DIR "/docs/host-api.md");
  const auto expectName = [&](const std::string& name) {
    const auto isFollowedBy = [&](char c) {
      return reference.find('`' + name + c) != std::string::npos;
    };
    // The character after the name keeps a longer name from counting: `KStringList` would not do
    // for KString.
    EXPECT_TRUE(isFollowedBy('`') || isFollowedBy('(') || isFollowedBy(' ')) << name;
  };
  const Host host(KORRINDEL_LIBRARY);
  for (const host::Member& method : host.GetModuleMethods()) expectName(method.name);
  for (const host::Class& hostClass : host.GetClasses()) {
    expectName(hostClass.name);
    for (const host::Member& member : hostClass.members) expectName(member.name);
  }
  // Codes without a message are skipped; codes from 1000 on are not looked at.
  for (int32_t code = 0; code < 1000; ++code) {
    const std::string message(KRN_ErrorMessage(KRN_Error{code}));
    if (message.empty()) continue;
    const std::string row = "| " + std::to_string(code) + " | " + message + " |";
    EXPECT_NE(reference.find(row), std::string::npos) << row;
  }
}

// What a host that does not read the declarations must know of the members without a result.
TEST(Reference, WritingAHostNamesTheMethodsThatReturnNothing) {
  const Host host(KORRINDEL_LIBRARY);
  const auto isWithoutResult = [](const host::Member& member) {
    return member.role != host::Role::Getter && member.result.kind == host::Kind::Nothing;
  };
  std::string registered;
  for (const host::Class& hostClass : host.GetClasses()) {
    std::vector<std::string> names;
    for (const host::Member& member : hostClass.members) {
      // A method named like its class is left out, and a name with several forms is listed once.
      if (member.role != host::Role::Method || member.name == hostClass.name) continue;
      const bool isNew = std::ranges::find(names, member.name) == names.end();
      if (isWithoutResult(member) && isNew) names.push_back(member.name);
    }
    // Every form of a listed name returns nothing.
    for (const host::Member& member : hostClass.members) {
      if (std::ranges::find(names, member.name) != names.end()) {
        EXPECT_TRUE(isWithoutResult(member)) << hostClass.name << '.' << member.name;
      }
    }
    if (names.empty()) continue;
    // Builds a row of the page, in the form "| `Class` | `First`, `Second` |", in order of
    // registration.
    registered += "| `" + hostClass.name + "` | `" + names.front();
    for (size_t i = 1; i < names.size(); ++i) registered += "`, `" + names[i];
    registered += "` |\n";
  }

  const std::string page = ReadFileText(KORRINDEL_SOURCE_DIR "/docs/writing-a-host.md");
  const std::string head = "| Class | Methods that return nothing |\n|---|---|\n";
  const size_t start = page.find(head);
  ASSERT_NE(start, std::string::npos);
  const size_t rows = start + head.size();
  // The table ends at the first empty line. The + 1 keeps the line break of the last row, which
  // the registered text has as well.
  EXPECT_EQ(page.substr(rows, page.find("\n\n", rows) + 1 - rows), registered);

  std::vector<std::string> moduleMethods;
  for (const host::Member& method : host.GetModuleMethods()) {
    if (isWithoutResult(method)) moduleMethods.push_back('`' + method.name + '`');
  }
  // Has to stop the test on failure, since the elements 0 to 2 are read below.
  ASSERT_EQ(moduleMethods.size(), 3u);
  std::string text = page;
  // The sentence may be wrapped anywhere on the page, so line breaks are made blanks before the
  // search.
  std::ranges::replace(text, '\n', ' ');
  EXPECT_THAT(text, HasSubstr("module methods " + moduleMethods[0] + ", " + moduleMethods[1] +
                              " and " + moduleMethods[2]));
}

}  // namespace
}  // namespace korrindel::test
