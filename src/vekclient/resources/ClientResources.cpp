#include "resources/ClientResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void registerClientResources() { Q_INIT_RESOURCE(vekclient); }
void unregisterClientResources() { Q_CLEANUP_RESOURCE(vekclient); }
