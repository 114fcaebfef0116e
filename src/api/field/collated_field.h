#pragma once

#include <string_view>

#include "api/field/field.h"
#include "kernel/text/language.h"

namespace korrindel {

// Adds a language to a typed class. `Field` is the class that derives from this one.
template <class Field, class Base>
class APX_CollatedField : public Base {
 public:
  const KRN_Language& GetLanguage() const {
    const auto* field = this->template GetKernelOf<Field>();
    // A collated kernel field always has a language.
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.UndefReturn)
    return field ? *field->GetLanguage() : GetPendingLanguage();
  }
  // An empty or unknown name gives the default language.
  void SetLanguage(std::string_view name, bool store = true) {
    const KRN_Language& language = KRN_GetLanguage(name);
    if (auto* field = this->template GetKernelOf<Field>()) field->SetLanguage(language, store);
    mLanguage = &language;
  }

 protected:
  using Base::Base;

  void ApplySettings(KRN_BaseField& field) const override {
    Base::ApplySettings(field);
    static_cast<typename Field::Kernel&>(field).SetLanguage(GetPendingLanguage(), /*store=*/false);
  }
  void CopySettings(const KRN_BaseField& field) override {
    Base::CopySettings(field);
    mLanguage = field.GetLanguage();
  }

 private:
  const KRN_Language& GetPendingLanguage() const {
    return mLanguage ? *mLanguage : KRN_GetDefaultLanguage();
  }

  const KRN_Language* mLanguage = nullptr;  // null for the default
};

}  // namespace korrindel
