// TEMPORARY until the drive lands.
#pragma once
void common_hal_os_chdir(const char *path);
