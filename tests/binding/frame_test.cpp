/*
 * Checks what surrounds a plugin call: the trace it prints at a given level, the last error it
 * leaves, and the exceptions it turns into codes. The trace tests run calls inside Trace and
 * compare the output, including calls that print only half of their line.
 */
#include "binding/glue/frame.h"

#include <new>
#include <stdexcept>

#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

using Frame = PluginTest;

TEST_F(Frame, TracesByLevel) {
  const Shop shop = MakeShop();
  const auto calls = [&] {
    shop.people.Call("FirstRecord");
    shop.id.Call("GetMethod");
    shop.id.Get("Value");
  };
  EXPECT_EQ(Trace(0, calls), "");
  EXPECT_EQ(Trace(1, calls), "error  347\nerror  347\n");
  for (const int32_t level : {2, -1}) {
    EXPECT_EQ(Trace(level, calls),
              "BaseObject_FirstRecord...done\n"
              "Field_GetMethod...error  347\n"
              "Long_GetValue...error  347\n");
  }
  // The level keeps its low 16 bits, so 65536 acts as 0, while -1 above acts as 2.
  EXPECT_EQ(Trace(65536, calls), "");
}

TEST_F(Frame, TracesNestedAndIrregularMembers) {
  const Shop shop = MakeShop();
  const Object notes = shop.notes.As(mHost.GetClass("KField"));
  EXPECT_EQ(Trace(2, [&] { notes.Call("GetString"); }),
            "Field_GetString...Text_GetValue...done\ndone\n");
  EXPECT_EQ(Trace(2, [&] { shop.orders.Call("DeleteRecord"); }), "BaseObject_DeleteRecord...");
  EXPECT_EQ(Trace(2, [&] { mHost.Call("KorrindelVersion"); }), "");
  // Tracing is already off when this call ends, so its "done" is missing; KorrindelDebugON prints
  // only the "done".
  EXPECT_EQ(Trace(2, [&] { mHost.Call("KorrindelDebugOFF"); }), "KorrindelDebugOFF...");
  EXPECT_EQ(Trace(0, [&] { mHost.Call("KorrindelDebugON", 2); }), "done\n");
  // The unnamed object dies at once, which adds the destructor's line.
  EXPECT_EQ(Trace(2, [&] { mHost.New("KDataBase"); }),
            "DataBase_Ctor...done\nDataBase_Destructor...done\n");
}

TEST_F(Frame, TheLastErrorStaysUntilAMemberOrADestructorClearsIt) {
  const Object db = mHost.New("KDataBase");
  Object cursor = db.Call("SqlSelect", "nonsense");
  const Value code = db.Get("ErrNumber");
  EXPECT_NE(code, 0);
  EXPECT_EQ(mHost.Call("KorrindelInit", kTestCacheSize), code);
  EXPECT_EQ(db.Get("ErrString"), KRN_ErrorMessage(KRN_Error{code.AsInteger()}));
  // Dropping the cursor runs its destructor, which clears the error that reading ErrNumber and
  // ErrString had left in place.
  cursor = nullptr;
  EXPECT_EQ(db.Get("ErrString"), "No error");
}

// This uses the test program's own copy of the frame.
TEST(FrameAlone, ForeignExceptionsNeverReadAsSuccess) {
  Zelp_Attempt([] { throw std::bad_alloc(); });
  EXPECT_EQ(Zelp_LastError, KRN_Error::NotEnoughRAM);
  Zelp_Attempt([] { throw std::runtime_error("foreign"); });
  EXPECT_EQ(Zelp_LastError, KRN_Error::Internal);
}

}  // namespace
}  // namespace korrindel::test
