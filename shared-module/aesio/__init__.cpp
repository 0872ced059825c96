/*
 * Carries AES work from an aesio.AES object to the cipher routine for its mode. CBC and CTR calls
 * advance the block kept in ctx, so their order matters.
 */
#include <string.h>

#include "shared-bindings/aesio/__init__.h"

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    // Rebuilds the whole context: chaining restarts from iv, or from zeros when it is null, while
    // mode lies outside ctx and survives.
    aes_init(&self->ctx, key, key_len, iv);
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode) {
    self->mode = mode;
}

static void transform(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len, bool encrypt) {
    // The ciphers read a block before writing it, so they work in place;
    // buffers that overlap otherwise are moved into place first.
    if (src != dest && src < dest + len && dest < src + len) {
        memmove(dest, src, len);
        src = dest;
    }
    switch (self->mode) {
        // ECB takes no length: one 16-byte block is processed whatever len is.
        case AES_MODE_ECB:
            (encrypt ? aes_ecb_encrypt : aes_ecb_decrypt)(&self->ctx, src, dest);
            break;
        case AES_MODE_CBC:
            (encrypt ? aes_cbc_encrypt : aes_cbc_decrypt)(&self->ctx, src, dest, len);
            break;
        case AES_MODE_CTR:
            // XOR with the key stream undoes itself, so encrypt plays no part here.
            aes_ctr_xcrypt(&self->ctx, src, dest, len);
            break;
    }
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    transform(self, src, dest, len, true);
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    transform(self, src, dest, len, false);
}
