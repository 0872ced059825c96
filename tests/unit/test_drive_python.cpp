// The drive from Python, as the board runs it: filesystem_init over a flash
// image, programs using open, os and storage, and the image judged by the
// real tools (fsck.fat, mtools) and by CPython doing the same on a host
// folder.
#include "drive_test_env.h"
#include "supervisor/shared/settings.h"
#include "supervisor/usb.h"

using namespace drivetest;

// Until the settings reader and the USB layer are linked in with the drive:
// no setting is ever found, and the USB host is never connected.
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    return SETTINGS_ERR_NOT_FOUND;
}
void usb_disconnect(void) {
}

namespace {

TEST(DriveStartup, BlankFlashBecomesTheStarterDrive) {
    REQUIRE_FAT_TOOLS();
    std::string image = blank_image("starter.bin");
    BootResult first = boot(image, {.code = "print(open('/code.py').read())"});
    ASSERT_TRUE(first.mounted) << first.out;
    EXPECT_EQ(first.out, "print(\"Hello World!\")\n\n");
    EXPECT_FSCK_CLEAN(image);
    Tree tree = read_tree_mtools(image);
    Tree want = {
        {"/.fseventsd/", ""},
        {"/.fseventsd/no_log", ""},
        {"/.metadata_never_index", ""},
        {"/.Trashes", ""},
        {"/.Trash-1000", ""},
        {"/sd/", ""},
        {"/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
        {"/settings.toml", ""},
        {"/code.py", "print(\"Hello World!\")\n"},
        {"/lib/", ""},
    };
    EXPECT_EQ(tree_diff(want, tree), "");
    EXPECT_NE(mtools("mlabel", image, "-s ::").out.find("TARNWICKY"), std::string::npos);

    // Later boots mount it as it is, without erasing anything.
    BootResult second = boot(image, {.code = "import os\nprint(sorted(os.listdir('/')))"});
    ASSERT_TRUE(second.mounted) << second.out;
    EXPECT_EQ(second.init.erases, 0);
    EXPECT_EQ(second.total.erases, 0);
    EXPECT_EQ(second.out, "['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', 'code.py', 'lib', 'sd', "
                          "'settings.toml']\n");
}

} // namespace
