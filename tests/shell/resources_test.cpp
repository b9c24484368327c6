// The program's resources as the window layer and the icon tool read them.
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Resources, IconsHoldWellFormedSixteenColourPictures) {
    struct Expected {
        int id;
        std::vector<int> sizes;
    };
    for (const Expected& e : {Expected{LargeIconId, {32, 16}}, Expected{SmallIconId, {16}}}) {
        // Fatal checks here and on the count, because the loop below dereferences icon and indexes
        // e.sizes by the icon's own imageCount.
        const Icon* icon = findIcon(e.id);
        ASSERT_NE(icon, nullptr) << e.id;
        ASSERT_EQ(icon->imageCount, static_cast<int>(e.sizes.size())) << e.id;
        for (int i = 0; i < icon->imageCount; ++i) {
            const IconImage& image = icon->images[i];
            EXPECT_EQ(image.width, e.sizes[i]);
            EXPECT_EQ(image.height, e.sizes[i]);
            int opaque = 0;
            for (int y = 0; y < image.height; ++y) {
                const std::string row = image.rows[y];
                ASSERT_EQ(row.size(), static_cast<std::size_t>(image.width)) << "icon " << e.id << " row " << y;
                for (char c : row) {
                    EXPECT_TRUE(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                        << "icon " << e.id << " row " << y << " has '" << c << "'";
                    // The comparison adds 1 for each character that is not a space; a space is a
                    // pixel without a palette entry.
                    opaque += c != ' ';
                }
            }
            // Strictly more than half must be drawn: at least 513 of 1024 pixels at 32x32, 129 of
            // 256 at 16x16.
            EXPECT_GT(opaque, image.width * image.height / 2);
            for (int p = 0; p < 16; ++p) EXPECT_EQ(image.palette[p] >> 24, 0xFFu);
        }
    }
    EXPECT_EQ(findIcon(1), nullptr);
}

TEST(Resources, StringsAreCutToTheCapacityAndAlwaysTerminated) {
    char buffer[100];
    EXPECT_EQ(loadString(TitleStringId, buffer, sizeof buffer), 18);
    EXPECT_STREQ(buffer, "Quendra K&M Client");
    char small[8];
    // With no zero byte left in the buffer, the terminator that EXPECT_STREQ relies on has to come
    // from loadString.
    std::memset(small, 'x', sizeof small);
    // Eight bytes hold seven characters and the terminator; the result counts the characters
    // copied, not the title's full 18.
    EXPECT_EQ(loadString(TitleStringId, small, sizeof small), 7);
    EXPECT_STREQ(small, "Quendra");
    EXPECT_GT(loadString(ClassNameStringId, buffer, sizeof buffer), 0);
    // The buffer still holds the class name, so the empty string below shows that an unknown id
    // overwrites it.
    EXPECT_EQ(loadString(4242, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(Resources, AcceleratorsSwallowAltQuestionMarkAndAltSlash) {
    // Starts at a value no table can have, so the 2 must come from the call.
    int count = -1;
    const Accelerator* table = findAcceleratorTable(AcceleratorTableId, &count);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(table[i].flags, FALT);  // a character entry: no FVIRTKEY
        EXPECT_EQ(table[i].command, CommandNothingId);
    }
    EXPECT_EQ(table[0].key, '?');
    EXPECT_EQ(table[1].key, '/');
    // count is still 2 here, so the 0 below shows that a failed lookup resets it.
    EXPECT_EQ(findAcceleratorTable(1, &count), nullptr);
    EXPECT_EQ(count, 0);
}

}  // namespace
