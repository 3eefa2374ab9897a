#pragma once
// Session tickets sealed with the keys of a TicketKeyRing (AES-256-CBC and HMAC-SHA256).
#include <openssl/ssl.h>

class TicketKeyRing;

// Makes the context issue and accept tickets with `ring`, which must outlive the context.
bool installTicketKeys(SSL_CTX* ctx, TicketKeyRing& ring);
