// Calls a function whose type is known only from its declaration.
//
// C++ can call a function only through its exact type, so there is one instance of Call for each
// list of parameters that occurs, and the instance chooses among the result types.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "host/value.h"

namespace korrindel::host {
namespace {

constexpr size_t kMaxArguments = 6;

// One argument as it crosses. The Values of the call keep Strings and objects alive.
template <Kind kKind>
auto Pass(const Value& value) {
  if constexpr (kKind == Kind::Integer) return value.AsInteger();
  if constexpr (kKind == Kind::Boolean) return static_cast<uint8_t>(value.AsBoolean());
  if constexpr (kKind == Kind::Single) return static_cast<float>(value.AsDouble());
  if constexpr (kKind == Kind::Double) return value.AsDouble();
  if constexpr (kKind == Kind::String) return value.AsString().GetHandle();
  if constexpr (kKind == Kind::Object) return value.IsNil() ? nullptr : value->GetHandle();
  if constexpr (kKind == Kind::Word) return intptr_t{0};
  if constexpr (kKind == Kind::Array) {
    return value.IsNil() ? nullptr : const_cast<HostArray*>(&value.AsArray());
  }
}

template <class Result, class... Arguments>
Result CallAs(HostFunction function, Arguments... arguments) {
  return reinterpret_cast<Result (*)(Arguments...)>(function)(arguments...);
}

template <class... Arguments>
Value CallForResult(Kind result, HostFunction function, Arguments... arguments) {
  switch (result) {
    case Kind::Integer:
      return CallAs<int32_t>(function, arguments...);
    case Kind::Boolean:
      return CallAs<uint8_t>(function, arguments...) != 0;
    case Kind::Single:
      return CallAs<float>(function, arguments...);
    case Kind::Double:
      return CallAs<double>(function, arguments...);
    case Kind::String:
      return String(CallAs<HostString*>(function, arguments...));
    case Kind::Object:
      return Object(CallAs<HostObject*>(function, arguments...));
    default:
      CallAs<void>(function, arguments...);
      return {};
  }
}

// The kinds of a call's arguments, four bits each, the first lowest. Kind::Nothing is 0, so the key
// of a shorter list is that of the list followed by nothing.
constexpr uint32_t kKindBits = 4;
static_assert(static_cast<uint32_t>(Kind::Word) < 1u << kKindBits);

template <class Kinds>
constexpr uint32_t KeyOf(const Kinds& kinds) {
  uint32_t key = 0;
  uint32_t shift = 0;
  for (const Kind kind : kinds) {
    key |= static_cast<uint32_t>(kind) << shift;
    shift += kKindBits;
  }
  return key;
}

// The arguments of one call, with the object and the ignored word where the role has them.
struct Frame {
  std::array<Kind, kMaxArguments> kinds{};
  std::array<const Value*, kMaxArguments> values{};
  size_t count = 0;

  void Add(Kind kind, const Value& value) {
    kinds.at(count) = kind;
    values[count++] = &value;
  }
};

template <Kind... kKinds>
Value Call(const Member& member, const Frame& frame) {
  return [&]<size_t... kIndexes>(std::index_sequence<kIndexes...>) {
    return CallForResult(member.result.kind, member.function,
                         Pass<kKinds>(*frame.values[kIndexes])...);
  }
  (std::make_index_sequence<sizeof...(kKinds)>());
}

struct Shape {
  uint32_t key;
  Value (*call)(const Member&, const Frame&);
};

template <Kind... kKinds>
constexpr Shape kShape{KeyOf(std::array<Kind, sizeof...(kKinds)>{kKinds...}), Call<kKinds...>};

constexpr Kind I = Kind::Integer;
constexpr Kind S = Kind::String;
constexpr Kind O = Kind::Object;
constexpr Kind W = Kind::Word;

// clang-format off
constexpr Shape kShapes[] = {
    // Getters and setters.
    kShape<O, W>, kShape<O, W, I>, kShape<O, W, S>, kShape<O, W, O>,
    kShape<O, W, Kind::Boolean>, kShape<O, W, Kind::Single>, kShape<O, W, Kind::Double>,
    // Methods.
    kShape<O>, kShape<O, I>, kShape<O, S>, kShape<O, O>,
    kShape<O, I, I>, kShape<O, I, S>, kShape<O, S, I>, kShape<O, S, S>, kShape<O, S, Kind::Array>,
    kShape<O, O, I>, kShape<O, O, S>, kShape<O, O, O>,
    kShape<O, I, I, I>, kShape<O, S, I, I>, kShape<O, S, I, S>, kShape<O, S, O, I>,
    kShape<O, O, I, I>, kShape<O, O, S, S>, kShape<O, O, O, I>,
    kShape<O, S, I, I, I>, kShape<O, S, I, I, S>, kShape<O, S, I, S, I>, kShape<O, S, I, S, S>,
    kShape<O, S, I, O, I>, kShape<O, O, I, I, I>,
    kShape<O, S, I, I, I, S>, kShape<O, S, I, I, S, S>,
    // Module methods.
    kShape<>, kShape<I>, kShape<S, S, S, S>,
};
// clang-format on

}  // namespace

Value Invoke(const Member& member, const Object& self, std::span<const Value> arguments) {
  if (arguments.size() != member.parameters.size()) {
    throw Error("wrong number of arguments for " + member.name);
  }
  const Value object = self;
  Frame frame;
  if (member.role != Role::ModuleMethod) frame.Add(Kind::Object, object);
  if (member.role == Role::Getter || member.role == Role::Setter) frame.Add(Kind::Word, object);
  for (size_t i = 0; i < arguments.size(); ++i) frame.Add(member.parameters[i].kind, arguments[i]);

  const uint32_t key = KeyOf(frame.kinds);
  for (const Shape& shape : kShapes) {
    if (shape.key == key) return shape.call(member, frame);
  }
  throw Error("this host cannot call a function with the parameters of " + member.name);
}

}  // namespace korrindel::host
