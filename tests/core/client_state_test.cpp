// The warning box and the fixed-capacity text helpers. The start values and
// the error texts are checked where they show, in the start-up's failure
// table (tests/shell/startup_test.cpp), the receiver's own box in endpoint_test.cpp.
#include "core/client_state.h"
#include "link/warning.h"
#include "resources/version.h"

#include "tests/link/link_test_support.h"

namespace {

using ClientStateTest = LinkTest;

TEST_F(ClientStateTest, ShowErrorIsOneWarningBoxCaptionedWithTheTitle) {
    clientState().error = PhoneNotFound;
    // This handle points at no window. It serves only to be compared with the recorded owner, so
    // nothing on the tested path may dereference it.
    auto* owner = reinterpret_cast<Window*>(0x1234);
    showError(owner);
    const auto boxes = recordedBoxes();
    // ASSERT stops the test here, because boxes[0] below would read past the end of an empty
    // vector.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, "Unable to Find Required IP Phone");
    EXPECT_EQ(boxes[0].caption, MainWindowTitle);
    EXPECT_EQ(boxes[0].type, MB_ICONEXCLAMATION | MB_OK);
}

TEST_F(ClientStateTest, ShorterTextLeavesNoTraceOfTheLonger) {
    char* field = clientState().config.e164;
    setConfigText(field, E164Capacity, "123456789012");
    setConfigText(field, E164Capacity, "42");
    // The whole field is compared, since a string comparison would stop at the first zero and miss
    // the ten old digits behind "42".
    Bytes expected(E164Capacity, 0);
    expected[0] = '4';
    expected[1] = '2';
    EXPECT_EQ(Bytes(field, field + E164Capacity), expected);
}

TEST_F(ClientStateTest, SetTextFieldCutsAndTerminates) {
    char field[5];
    setTextField(field, sizeof field, "abcdefgh", 8);
    EXPECT_EQ(Bytes(field, field + 5), Bytes({'a', 'b', 'c', 'd', 0}));
    // The length of 4 covers the zero, y and z. Copying ends at the zero, and the rest of "abcd"
    // from the call before is cleared too.
    setTextField(field, sizeof field, "x\0yz", 4);  // nothing after the terminator
    EXPECT_EQ(Bytes(field, field + 5), Bytes({'x', 0, 0, 0, 0}));
    // A null source empties the field even though the length says 3.
    setTextField(field, sizeof field, nullptr, 3);
    EXPECT_EQ(Bytes(field, field + 5), Bytes(5, 0));
}

TEST_F(ClientStateTest, SharedTextCutsAndAlwaysTerminates) {
    SharedText<TextCapacity>& t = clientState().link.phoneName;
    const std::string long150(150, 'n');
    // Of 150 characters 99 are kept, and the terminator sits at index 99.
    t.write(long150.data(), long150.size());
    EXPECT_EQ(readText(t), std::string(99, 'n'));
    EXPECT_EQ(t.byteAt(99), 0);
    t.write("Desk", 4);
    EXPECT_EQ(readText(t), "Desk");
    for (std::size_t i = 4; i < TextCapacity; ++i) EXPECT_EQ(t.byteAt(i), 0) << i;
    char small[3];
    // Reading into a smaller buffer cuts as well: three bytes hold two characters and the
    // terminator.
    t.read(small, sizeof small);
    EXPECT_EQ(Bytes(small, small + 3), Bytes({'D', 'e', 0}));
}

}  // namespace
