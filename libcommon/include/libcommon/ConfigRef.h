#pragma once
// Scoped holder of one Config reference: releases it when it goes out of scope.

#include <libcommon/Config.h>

class ConfigRef {
public:
    // Adopts a reference the caller already holds; null is allowed.
    explicit ConfigRef(Config* config) : m_config(config) {}
    ~ConfigRef()
    {
        if (m_config)
            m_config->Release();
    }
    ConfigRef(const ConfigRef&) = delete;
    ConfigRef& operator=(const ConfigRef&) = delete;

    Config* Get() const { return m_config; }
    Config* operator->() const { return m_config; }
    explicit operator bool() const { return m_config != nullptr; }

private:
    Config* m_config;
};
