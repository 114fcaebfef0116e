// KObjectPtr, a field that points at the records of another table.

#include "api/field/object_ptr.h"

#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"
#include "binding/glue/services.h"

namespace korrindel {
namespace {

using Pointer = APX_ObjectPtr;
using Table = APX_BaseObject;

// A host also reads and sets properties while a program is being edited. That must neither make
// objects nor change a schema.
bool IsHostRunning() { return Zelp_CallHost<service::kInRuntime>() != 0; }

Zelp_PropertyDefinition TargetProperty(const char* name) {
  return Zelp_Property(
      name, "KBaseObject", Zelp_Accessor<"ObjectPtr_GetTarget", kKeep>([](Pointer& field) {
        Table* target = field.GetTarget();
        return target && (target->GetHostLink().hostObject || IsHostRunning()) ? target : nullptr;
      }),
      Zelp_Accessor<"ObjectPtr_SetTarget", kKeep>([](Pointer& field, Table* target) {
        if (IsHostRunning()) field.SetTarget(target);
      }));
}

}  // namespace

Zelp_ClassDefinition Zelp_DescribeObjectPtr() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_NumberProperty<Pointer, "ObjectPtr">("Integer"),
      TargetProperty("Target"),
      Zelp_Property("DeletionControl", "Integer",
                    Zelp_Getter<"ObjectPtr_GetDeletionControl", kKeep, Pointer,
                                &Pointer::GetDeletionControl>(),
                    Zelp_Accessor<"ObjectPtr_SetDeletionControl", kKeep>(
                        [](Pointer& field, ENG_DeletionControl control) {
                          field.SetDeletionControl(control);
                        })),
      TargetProperty("PointedObject"),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_Method<"ObjectPtr_Ctor", kKeep>(
          "KObjectPtr(inName as String, inTarget as KBaseObject, inDeletionControl as integer)",
          [](Zelp_Self self, std::string_view name, Table* target, ENG_DeletionControl control) {
            Zelp_DeclareField<Pointer>(self, name, target, control);
          }),
      Zelp_Method<"ObjectPtr_SetTarget2", kKeep>(
          "SetTarget(inTarget as KBaseObject, inDeletionControl as Integer)",
          [](Pointer& field, Table* target, ENG_DeletionControl control) {
            field.SetTarget(target);
            field.SetDeletionControl(control);
          }),
      Zelp_Method<"ObjectPtr_ConvertFromRDB", kKeep>(
          "ConvertFromRDB(inPrimaryKey as KField, inForeignKey as KField)",
          [](Pointer& field, APX_Field* primaryKey, APX_Field* foreignKey) {
            if (primaryKey && foreignKey) field.ConvertFromRDB(*primaryKey, *foreignKey);
          }),
  };
  return Zelp_Class("KObjectPtr", "KField", kProperties, kMethods);
}

}  // namespace korrindel
