#pragma once
// Whether the system offers the CredSSP security package (Network Level Authentication).
bool hasCredSspPackage();
