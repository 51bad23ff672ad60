// The item set's connection-file operations: reading, writing, the address exchange and the
// signature check, over the item set's own values and signature state.
#include "app/rdp/AddressExchange.h"
#include "app/rdp/ItemsRdpAccess.h"
#include "app/rdp/RdpFileReader.h"
#include "app/rdp/RdpFileWriter.h"
#include "app/rdp/RdpSignCheck.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"

// Flags and types pass between RdpFlags and GovaConfig without translation, so each pair must have
// the same number; a change on either side stops the build here.
static_assert(RdpFlags::Signed == GovaConfig::ValueSigned && RdpFlags::Auto == GovaConfig::ValueAuto
                  && RdpFlags::FromFile == GovaConfig::ValueFromFile,
              "value flags");
static_assert(RdpFlags::NoSave == GovaConfig::FlagNoSave && RdpFlags::Signable == GovaConfig::FlagSignable,
              "item flags");
static_assert(RdpFlags::TypeString == GovaConfig::TypeString && RdpFlags::TypeInteger == GovaConfig::TypeInteger,
              "value types");

namespace GovaConfig {

// Each method builds a short-lived adapter over this item set and hands it to the free function of
// the same job.
bool Items::loadRdpFile(const QString& path)
{
    ItemsRdpAccess access(*this);
    return readRdpFile(path, access);
}

bool Items::saveRdpFile(const QString& path)
{
    ItemsRdpAccess access(*this);
    return writeRdpFile(path, access);
}

// Load and save use the item set's own file name.
bool Items::load()
{
    return loadRdpFile(fileName());
}

bool Items::save()
{
    return saveRdpFile(fileName());
}

void Items::applyAlternateFullAddressHook(const QString& hookName, bool import)
{
    ItemsRdpAccess access(*this);
    ::applyAlternateFullAddressHook(access, hookName, import);
}

void Items::collectSignedValues()
{
    ItemsRdpAccess access(*this);
    ::collectSignedValues(access);
}

bool Items::verifySignature()
{
    ItemsRdpAccess access(*this);
    return ::verifySignature(access);
}

QString Items::signedText() const
{
    // Needs no adapter: it works from the kept signed lines and the sign scope alone.
    return ::signedText(m_signedLines, m_signscope);
}

} // namespace GovaConfig
