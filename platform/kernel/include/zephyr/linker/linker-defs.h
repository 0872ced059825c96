// The linker's symbols for the board's RAM: _image_ram_end, the end of the
// static image in RAM (the first free byte), and __kernel_ram_end, the end
// of SRAM. The simulated board maps its SRAM when it starts (sim_sram_map),
// so here the two are the mapping's addresses, read where they are used;
// both are null before the SRAM is mapped.
#pragma once

char *z_sim_image_ram_end(void);
char *z_sim_kernel_ram_end(void);
#define _image_ram_end (z_sim_image_ram_end())
#define __kernel_ram_end (z_sim_kernel_ram_end())
