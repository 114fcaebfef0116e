// What fields need of the base object they belong to, which lies in a higher layer.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kernel/base/types.h"
#include "kernel/crypto/ciphers.h"

namespace korrindel {

class KRN_BaseField;

class KRN_FieldOwner {
 public:
  // Negative for a temporary base object.
  virtual int32_t GetID() const = 0;
  virtual std::string_view GetName() const = 0;
  // The schema item under which the items of its fields lie; 0 when it is not stored.
  virtual RecID GetSchemaID() const = 0;

  // The user's fields, inherited ones included.
  virtual std::span<KRN_BaseField* const> GetFieldList() const = 0;
  // Fields of the list among which are all its method fields, in the same order. An owner that
  // keeps the method fields apart gives only those.
  virtual std::span<KRN_BaseField* const> GetMethodList() const { return GetFieldList(); }
  // Ignores case, and also knows the record-number field. Null when there is none.
  virtual KRN_BaseField* FindField(std::string_view name) const = 0;
  // Drops the index of every method field whose formula reads `field`.
  virtual void DropDependentMethodIndexes(const KRN_BaseField& field) = 0;
  // Called for each field of its tables whose name has changed by more than case.
  virtual void OnFieldRenamed(KRN_BaseField& /*field*/, std::string_view /*oldName*/) {}

  // The ciphers of the key in force for the base object, its own or its database's. None when it is
  // not encrypted, or while that key has not been given.
  virtual const KRN_Ciphers& GetCiphers() const = 0;
  // These two also know a key that has not been given. The check text is empty when none is stored.
  virtual bool IsEncrypted() const = 0;
  virtual std::string GetKeyCheckText() const = 0;
  // Called when a locked field has got its key, before it reads anything. A failure locks it again.
  virtual void OnFieldUnlocked(KRN_BaseField& /*field*/) {}

 protected:
  ~KRN_FieldOwner() = default;
};

}  // namespace korrindel
