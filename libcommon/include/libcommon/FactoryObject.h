#pragma once
// Base of everything the Factory makes by class name (configurations and connections), so a
// caller can check what it got before using it.

class FactoryObject {
public:
    virtual ~FactoryObject() {}

protected:
    FactoryObject() {}
};
