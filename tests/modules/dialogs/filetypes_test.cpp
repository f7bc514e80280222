// The types a chooser's filter allows.
#include "modules/dialogs/filetypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "*" for every type, else the types joined by ",".
std::string Types(const wxString& filter) {
    // A false result stands for every type, which is why it has to be checked before the list is
    // read.
    const auto types = Vorn_GetTypesFromFilter(filter);
    if (!types) return "*";
    std::string joined;
    for (const wxString& type : *types) joined += (joined.empty() ? "" : ",") + std::string(type.utf8_str());
    return joined;
}

// Labels are skipped and the patterns of all pairs are joined, so "a|*.jpg|b|*.png" gives jpg and
// png, and a last label without patterns adds nothing. One pattern that allows everything wins
// over the rest, wherever it stands. A single closing ";" is ignored, but an empty pattern between
// two others allows every type.
TEST(FilterTypes, FollowTheFilterTable) {
    const struct {
        const char* filter;
        const char* types;
    } cases[] = {
        {"Pictures|*.jpg;*.png", "jpg,png"},
        {"*.jpg;*.png", "jpg,png"},
        {"Pictures|*.jpg;*.png|Any|*.*", "*"},
        {"Any|*.*|Pictures|*.jpg", "*"},
        {"*.TXT", "TXT"},
        {"a|*.jpg|b", "jpg"},
        {"a|*.jpg|b|*.png", "jpg,png"},
        {"*.jpg;", "jpg"},
        {"*.jpg;;*.png", "*"},
        {"*", "*"},
        {"", "*"},
        {"Pictures|", "*"},
        {"**.txt", ".txt"},  // "*", then no ".", then "*" once more
        {"jp?g", "jp?g"},
        {".txt", "txt"},
        {"*.tar.gz", "tar.gz"},
    };
    for (const auto& c : cases) EXPECT_EQ(Types(wxString::FromUTF8(c.filter)), c.types) << c.filter;
}

// The returned types keep their case, and the second list holds the same types in the same order
// in lower case.
TEST(FilterTypes, ThePatternListAlsoGivesTheTypesInLowerCase) {
    wxArrayString lower;
    const auto types = Vorn_GetTypesFromExtension("*.TXT;*.Md", lower);
    ASSERT_TRUE(types);
    EXPECT_EQ(types->size(), 2u);
    EXPECT_EQ((*types)[0], "TXT");
    EXPECT_EQ((*types)[1], "Md");
    ASSERT_EQ(lower.size(), 2u);
    EXPECT_EQ(lower[0], "txt");
    EXPECT_EQ(lower[1], "md");
    // Every type: no array, and the lower-case list is emptied.
    EXPECT_FALSE(Vorn_GetTypesFromExtension("*.jpg;*.*", lower));
    EXPECT_TRUE(lower.empty());
}

}  // namespace
