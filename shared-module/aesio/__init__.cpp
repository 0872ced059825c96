#include <string.h>

#include "shared-bindings/aesio/__init__.h"

void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    AES_init_ctx_iv(&self->ctx, key, key_len, iv);
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode) {
    self->mode = mode;
}

// Copies src to dest (they may overlap), then transforms dest in place.
static void transform(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len, bool encrypt) {
    memmove(dest, src, len);
    switch (self->mode) {
        case AES_MODE_ECB:
            (encrypt ? AES_ECB_encrypt : AES_ECB_decrypt)(&self->ctx, dest);
            break;
        case AES_MODE_CBC:
            (encrypt ? AES_CBC_encrypt_buffer : AES_CBC_decrypt_buffer)(&self->ctx, dest, len);
            break;
        case AES_MODE_CTR:
            AES_CTR_xcrypt_buffer(&self->ctx, dest, len);
            break;
    }
}

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    transform(self, src, dest, len, true);
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    transform(self, src, dest, len, false);
}
