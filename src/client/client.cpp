#include "client/client.h"

Client g_client;
