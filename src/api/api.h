// The object interface: databases, tables, fields and cursors as a program sees them.
//
// A program declares a schema, and then creates or opens the database:
//
//   APX_Handle db(APX_DataBase::New());
//   APX_BaseObject& people = db->NewBaseObject("People");
//   APX_VarChar& name = people.Declare<APX_VarChar>("Name", 80);
//   db->Create(path, 32768, KRN_StorageMode::SingleFile);
//
//   name.SetValue("Ann");
//   people.AddRecord();
//
// Tables and fields outlast the engine's objects, to which they are bound only while the database
// is open. Unbound, they keep the settings that they are told, do nothing else, and answer 0,
// false, null or an empty text.
//
// A database owns its tables and cursors, and those own their fields. Everything runs on the
// caller's thread, and nothing is locked.

#pragma once

namespace korrindel {

class APX_BaseObject;
class APX_DataBase;

// Starts the kernel, and introduces the upper layers to the lower ones. The caches are made before
// it. Harmless when called again.
void APX_Initialize();

// Destroys the databases that were made since start-up, closes the older ones, and stops the
// kernel. The caches are deleted after it. Does nothing unless the interface is started.
void APX_Shutdown();

// Where a host's next table and its next field are to be declared. Making a database, a table or a
// field moves them there, and a successful query leaves no table current. Each becomes null when
// its object is destroyed.
inline APX_DataBase* APX_CurrentDataBase = nullptr;
inline APX_BaseObject* APX_CurrentBaseObject = nullptr;

}  // namespace korrindel
