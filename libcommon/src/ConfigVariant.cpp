#include <libcommon/ConfigVariant.h>

#include <cstdio>
#include <cstdlib>

String ConfigVariant::AsString()
{
    if (m_forms & kTextForm)
        return m_text;
    if (m_type == kNumber) {
        char text[16];
        snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<DWORD>(m_number)));
        m_text = String(text);
    } else {
        m_text = String();
    }
    m_forms |= kTextForm;
    return m_text;
}

LONG ConfigVariant::AsNumber()
{
    if (m_forms & kNumberForm)
        return m_number;
    m_number = 0;
    if (m_type == kString) {
        int base = 10;
        if (m_text.StartsWithNoCase(String("0x")))
            base = 16;
        else if (m_text.StartsWith(String("0")))
            base = 8;
        // Unsigned parsing: colour masks such as 0xff000000 and the "%lu" text of a negative
        // number must keep all 32 bits, where strtol would saturate at 0x7fffffff. A leading '-'
        // still negates ("-5" gives -5).
        m_number = static_cast<LONG>(strtoul(m_text.c_str(), nullptr, base));
    }
    m_forms |= kNumberForm;
    return m_number;
}
