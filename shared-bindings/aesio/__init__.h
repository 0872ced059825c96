// The aesio module: AES in ECB, CBC and CTR mode over caller buffers.
#pragma once

#include "shared-module/aesio/__init__.h"

extern const qv_obj_module_t aesio_module;
extern const qv_obj_type_t aesio_aes_type;

// key is 16, 24 or 32 bytes; iv 16 bytes, or null for zeros. The mode stays.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode);
// len suits the mode (16 for ECB, a multiple of 16 for CBC, any for CTR).
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len);
