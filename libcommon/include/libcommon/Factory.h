#pragma once
// Process-wide table from class name to creator, so a program picks its configuration and its
// transport by name (ConnectionType + "Server" or "Client").
//
// The instance is made on first use. Destroy (the plug-in's exit) deletes it; a later use makes a
// new one, which registers its defaults again on its first Create.

#include <libcommon/FactoryObject.h>
#include <libcommon/Hash.h>
#include <libcommon/String.h>

typedef FactoryObject* (*FactoryCreator)();

class Factory : private Hash<String, FactoryCreator> {
public:
    // Adds the pair without a duplicate test: the first registration of a name wins. Returns 1.
    static int Register(const String& name, FactoryCreator creator);
    // Registers the default classes in their fixed order and marks them registered.
    static void RegisterDefaults();
    // A new object of the named class, or null for a name never registered. Registers the
    // defaults on the instance's first call. The caller owns the result.
    static FactoryObject* Create(const String& name);
    // The same, checked: null also when the object is not a T (it is then deleted).
    template <class T>
    static T* Create(const String& name)
    {
        FactoryObject* object = Create(name);
        T* typed = dynamic_cast<T*>(object);
        if (object && !typed)
            delete object;
        return typed;
    }
    // Deletes the instance and every registration.
    static void Destroy();

private:
    Factory();
    ~Factory() override {}
    static Factory* Instance();

    bool m_defaultsRegistered;
};
