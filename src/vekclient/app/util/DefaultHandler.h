#pragma once
// Whether the client opens .rdp files, and making it do so. Start-up and the options dialog pass
// the registration name "VEK Connection", the ProgID "Quillmoor.VekClient.1" and ".rdp".
#include <QString>

extern const QString kRdpRegistrationName; // "VEK Connection"
extern const QString kRdpProgId;           // "Quillmoor.VekClient.1"

bool isDefaultRdpHandler(const QString& registrationName, const QString& progId,
                         const QString& extension);
bool makeDefaultRdpHandler(const QString& registrationName, const QString& progId,
                           const QString& extension);
// The same decisions for a given major system version (System's for the two above).
bool isDefaultRdpHandler(int majorVersion, const QString& registrationName, const QString& progId,
                         const QString& extension);
bool makeDefaultRdpHandler(int majorVersion, const QString& registrationName,
                           const QString& progId, const QString& extension);
