// Identifiers, objects, script values and the host's fixed answers, called directly.
#include "core/commandcentre.h"
#include "flashhost/browserfuncs.h"
#include "hostfixture.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace hosttest;

namespace {

// Identifiers are looked up by text in a fixed set of names, and a name outside the set gives null
// instead of a new identifier. Callers therefore have to cope with null for names the host does
// not know.
TEST(Identifiers, EachKnownNameHasOneFixedIdentifierAndOthersHaveNone) {
    const NPIdentifier location = RUV_NPN_GetStringIdentifier("location");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(RUV_NPN_GetStringIdentifier("location"), location);
    const std::string copy = "location";  // a different address with the same text
    EXPECT_EQ(RUV_NPN_GetStringIdentifier(copy.c_str()), location);
    // These are near misses on purpose: another case, one letter more, one letter less, the empty
    // text and a known name with a suffix. A lookup that compared only prefixes or ignored case
    // would fail here.
    for (const char* name : {"Location", "locations", "locatio", "", "CallFunction2"})
        EXPECT_EQ(RUV_NPN_GetStringIdentifier(name), nullptr) << name;
    EXPECT_EQ(RUV_NPN_GetStringIdentifier(nullptr), nullptr);
    for (const char* name : {"top", "CallFunction", "GotoFrame", "TGotoLabel", "GetVariable", "SetVariable",
                             "LoadMovie", "toString"})
        EXPECT_NE(RUV_NPN_GetStringIdentifier(name), nullptr) << name;

    const NPUTF8* names[] = {"top", "nope", "LoadMovie"};
    // The slots start with a valid identifier, so the null in the middle proves that an unknown
    // name is written as null and not skipped.
    NPIdentifier ids[3] = {location, location, location};
    RUV_NPN_GetStringIdentifiers(names, 3, ids);
    EXPECT_EQ(ids[0], RUV_NPN_GetStringIdentifier("top"));
    EXPECT_EQ(ids[1], nullptr);
    EXPECT_EQ(ids[2], RUV_NPN_GetStringIdentifier("LoadMovie"));
}

// The three names in the first loop do have identifiers, as the test above shows, and still give
// no text. Only the six method names can be turned back.
TEST(Identifiers, OnlyMethodNamesComeBackAsText) {
    for (const char* name : {"location", "top", "toString"})
        EXPECT_EQ(RUV_NPN_UTF8FromIdentifier(RUV_NPN_GetStringIdentifier(name)), nullptr) << name;
    EXPECT_EQ(RUV_NPN_UTF8FromIdentifier(nullptr), nullptr);
    for (const char* name : {"CallFunction", "GotoFrame", "TGotoLabel", "GetVariable", "SetVariable", "LoadMovie"}) {
        // The caller owns the returned text and must give it back with RUV_NPN_MemFree. It is a
        // copy, so freeing it cannot harm the table the identifier points into.
        NPUTF8* text = RUV_NPN_UTF8FromIdentifier(RUV_NPN_GetStringIdentifier(name));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_STREQ(text, name);
        EXPECT_NE(static_cast<const void*>(text), RUV_NPN_GetStringIdentifier(name)) << "a copy";
        RUV_NPN_MemFree(text);
    }
}

int g_deallocated = 0;
// The class that uses this has no allocate function, so the block comes from the host and must be
// one that free() can release.
void CountingDeallocate(NPObject* object) {
    ++g_deallocated;
    free(object);
}

// Each pass takes the count from 1 to 2 with a retain, back to 1 with the first release and to 0
// with the second. Only the last step may free the object, whether the class has a deallocate
// function or not.
TEST(Objects, ReleaseFreesOnlyWhenTheLastReferenceGoes) {
    NPClass counting = {};
    counting.structVersion = 3;
    counting.deallocate = CountingDeallocate;
    NPClass bare = {};  // neither deallocate nor invalidate: the host frees the block itself
    bare.structVersion = 3;
    for (NPClass* aClass : {&counting, &bare}) {
        g_deallocated = 0;
        NPObject* object = RUV_NPN_CreateObject(nullptr, aClass);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->_class, aClass);
        EXPECT_EQ(object->referenceCount, 1u);
        EXPECT_EQ(RUV_NPN_RetainObject(object), object);
        RUV_NPN_ReleaseObject(object);
        EXPECT_EQ(object->referenceCount, 1u);  // still alive (ASan would flag a freed block)
        EXPECT_EQ(g_deallocated, 0);
        RUV_NPN_ReleaseObject(object);
        // The counter rises only for the class with its own function. For the bare class it stays
        // 0, and a block that was not freed would show up only under a leak checker.
        EXPECT_EQ(g_deallocated, aClass == &counting ? 1 : 0);
    }
    // Null is accepted by all three functions: no class gives no object, and retaining or
    // releasing nothing does nothing.
    EXPECT_EQ(RUV_NPN_CreateObject(nullptr, nullptr), nullptr);
    EXPECT_EQ(RUV_NPN_RetainObject(nullptr), nullptr);
    RUV_NPN_ReleaseObject(nullptr);
}

// The NPObject has to stay the first member. The casts between the two pointer types rely on both
// having the same address.
struct WithAllocate {
    NPObject object;
    int mark;
};
// The block is zeroed, so the reference count leaves here as 0. The test expects 1 after
// RUV_NPN_CreateObject, which means that the host sets the count and a class need not.
NPObject* AllocateMarked(NPP, NPClass*) {
    auto* object = static_cast<WithAllocate*>(calloc(1, sizeof(WithAllocate)));
    object->mark = 77;
    return &object->object;
}
void FreeMarked(NPObject* object) { free(reinterpret_cast<WithAllocate*>(object)); }

// The mark of 77 lies behind the NPObject part, so finding it proves that the class's function
// made the block and that the host left the extra bytes alone.
TEST(Objects, ClassAllocateMakesTheObject) {
    NPClass aClass = {};
    aClass.structVersion = 3;
    aClass.allocate = AllocateMarked;
    aClass.deallocate = FreeMarked;
    NPObject* object = RUV_NPN_CreateObject(nullptr, &aClass);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(reinterpret_cast<WithAllocate*>(object)->mark, 77);
    EXPECT_EQ(object->referenceCount, 1u);
    RUV_NPN_ReleaseObject(object);
}

TEST(Values, ReleaseVariantValueFreesOnlyStringsAndObjects) {
    NPVariant values[3];
    FlashHost::NullToVariant(values[0]);
    FlashHost::IntToVariant(-5, values[1]);
    // The text has two characters but three UTF-8 bytes, 68 C3 A9. The length checked below is 3,
    // so it counts bytes and leaves out the terminator, which must still follow at index 3.
    FlashHost::StringToVariant(wxString::FromUTF8("h\xc3\xa9"), values[2]);
    EXPECT_EQ(values[1].value.intValue, -5);
    EXPECT_EQ(values[2].type, NPVariantType_String);
    EXPECT_EQ(values[2].value.stringValue.UTF8Length, 3u);
    EXPECT_EQ(values[2].value.stringValue.UTF8Characters[3], '\0');
    for (NPVariant& value : values) {
        RUV_NPN_ReleaseVariantValue(&value);  // the string is freed; LeakSanitizer would see it otherwise
        // A released value becomes void with an empty payload, also when it held nothing to free,
        // so no stale pointer stays behind in it.
        EXPECT_EQ(value.type, NPVariantType_Void);
        EXPECT_EQ(value.value.objectValue, nullptr);
    }
    NPVariant object;
    object.type = NPVariantType_Object;
    // The new object's only reference moves into the variant, so releasing the variant is what
    // frees the object. There is no separate release.
    object.value.objectValue = RUV_NPN_CreateObject(nullptr, HostObjectClass());
    RUV_NPN_ReleaseVariantValue(&object);
    EXPECT_EQ(object.type, NPVariantType_Void);
}

// The answer depends on the name alone. The window object, an unrelated object and null all get
// the same strings, and each answer is a string the caller has to release.
TEST(Values, PropertiesAnswerTheFixedPageForAnyObject) {
    FlashHost* host = FlashHost::GetSingleton();
    NPObject* other = RUV_NPN_CreateObject(nullptr, HostObjectClass());
    for (NPObject* object : {host->m_windowObject, other, static_cast<NPObject*>(nullptr)}) {
        NPVariant value;
        ASSERT_TRUE(RUV_NPN_GetProperty(nullptr, object, RUV_NPN_GetStringIdentifier("location"), &value));
        EXPECT_EQ(std::string(value.value.stringValue.UTF8Characters), "file://127.0.0.1/index.htm");
        RUV_NPN_ReleaseVariantValue(&value);
        ASSERT_TRUE(RUV_NPN_GetProperty(nullptr, object, RUV_NPN_GetStringIdentifier("top"), &value));
        EXPECT_EQ(std::string(value.value.stringValue.UTF8Characters), "file://127.0.0.1");
        RUV_NPN_ReleaseVariantValue(&value);
        // An integer is put in first, so the test can tell an untouched value from one that was
        // cleared. A name without a property must return false and write nothing.
        FlashHost::IntToVariant(9, value);
        EXPECT_FALSE(RUV_NPN_GetProperty(nullptr, object, RUV_NPN_GetStringIdentifier("toString"), &value));
        EXPECT_EQ(value.type, NPVariantType_Int32) << "left unchanged";
    }
    RUV_NPN_ReleaseObject(other);
}

TEST(Values, WindowObjectIsHeldTwiceAndRetainedForEachAnswer) {
    FlashHost* host = FlashHost::GetSingleton();
    // The window object belongs to the singleton and is shared by every test in the process, so
    // the count is compared with its value at the start and not with a fixed number.
    const uint32_t before = host->m_windowObject->referenceCount;
    EXPECT_GE(before, 2u);
    NPObject* answer = nullptr;
    ASSERT_EQ(RUV_NPN_GetValue(nullptr, NPNVWindowNPObject, &answer), NPERR_NO_ERROR);
    EXPECT_EQ(answer, host->m_windowObject);
    EXPECT_EQ(answer->referenceCount, before + 1);
    // Each answer adds a reference that the caller must release. Forgetting it would let the count
    // grow with every query.
    RUV_NPN_ReleaseObject(answer);
    EXPECT_EQ(host->m_windowObject->referenceCount, before);
}

// RUV_NPN_Evaluate returns true and a string for every script here, even an empty or unrelated
// one, whose reply is the bare string element. Only the script holding a command call gets an
// answer, and that answer depends on the form behind the instance.
TEST(Evaluate, EveryScriptGoesToTheCommandCentreAndComesBackAsAString) {
    testsupport::EnsureToolkit();
    TestForm form(4);  // registered; AS3
    NPP npp = form.view().GetNPP();
    const struct {
        std::string script;
        std::string reply;
    } cases[] = {
        {"", "<string></string>"},
        {"someUnrelatedExpression()", "<string></string>"},
        {"try { __flash__toXML(RuvOnCommand(false,-1,-1,\"WyJxZWwuaW5pdCJd\")) ; } catch (e) { \"<undefined/>\"; }",
         "<string>NA==</string>"},  // the hand-shake answers this instance's form: 4
    };
    for (const auto& c : cases) {
        // The script is passed as a pointer with a length and no promise of a terminator, as the
        // plug-in interface hands over its strings.
        NPString script = {c.script.data(), static_cast<uint32_t>(c.script.size())};
        NPVariant value;
        // Starting from an integer makes the type check below meaningful: the value can be a
        // string only if the call wrote it.
        FlashHost::IntToVariant(1, value);
        EXPECT_TRUE(RUV_NPN_Evaluate(npp, nullptr, &script, &value));
        ASSERT_EQ(value.type, NPVariantType_String);
        EXPECT_EQ(std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length), c.reply);
        RUV_NPN_ReleaseVariantValue(&value);
    }
    // The script is read to its length only: cut inside the end marker, it is no call.
    const char text[] = "RuvOnCommand(false,-1,-1,\"WyJxZWwuaW5pdCJd\")) ; }";
    // The text has 49 characters. Keeping 44 ends it just after the first closing bracket and
    // leaves out the second bracket with the rest of the end marker, although those bytes still
    // follow in memory.
    NPString cut = {text, 44};
    NPVariant value;
    EXPECT_TRUE(RUV_NPN_Evaluate(npp, nullptr, &cut, &value));
    EXPECT_STREQ(value.value.stringValue.UTF8Characters, "<string></string>");
    RUV_NPN_ReleaseVariantValue(&value);
    // sizeof counts the terminator too, 50 bytes in all, so one is taken off to pass the full 49
    // characters.
    cut.UTF8Length = sizeof text - 1;
    EXPECT_TRUE(RUV_NPN_Evaluate(npp, nullptr, &cut, &value));
    EXPECT_STREQ(value.value.stringValue.UTF8Characters, "<string>NA==</string>");
    RUV_NPN_ReleaseVariantValue(&value);
    // Without an instance there is no form: the default reply.
    NPString script = {cases[2].script.data(), static_cast<uint32_t>(cases[2].script.size())};
    EXPECT_TRUE(RUV_NPN_Evaluate(nullptr, nullptr, &script, &value));
    EXPECT_STREQ(value.value.stringValue.UTF8Characters, "<string></string>");
    RUV_NPN_ReleaseVariantValue(&value);
}

// The plug-in reads this table by position, so its size and order matter as much as its contents.
// On a 64-bit build, 8 bytes of header and 55 pointers of 8 bytes give 8 + 440 = 448.
TEST(BrowserTable, HasItsSizeVersionAndEveryEntry) {
    const NPNetscapeFuncs& funcs = FlashHost::GetSingleton()->m_browserFuncs;
    EXPECT_EQ(funcs.size, 448);
    EXPECT_EQ(funcs.version, 27);
    // Size and version take two bytes each, and padding brings the first pointer to offset 8. From
    // there the table can be read as a plain array of pointers.
    const void* const* entries = reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(&funcs) + 8);
    for (int i = 0; i < 55; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;
    EXPECT_EQ(funcs.evaluate, &RUV_NPN_Evaluate);
    // Index 54 is the last of the 55 entries. Finding urlredirectresponse there shows that no
    // entry is missing or added before it.
    EXPECT_EQ(funcs.urlredirectresponse, entries[54]);
}

TEST(BrowserTable, FixedAnswersWriteTheirOutputs) {
    const NPNetscapeFuncs& f = FlashHost::GetSingleton()->m_browserFuncs;
    // Two kinds of refusal are kept apart: an ordinary address gives the generic error, and a
    // javascript: address is reported as an invalid URL.
    EXPECT_EQ(f.geturl(nullptr, "http://127.0.0.1/", nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(f.geturl(nullptr, "javascript:alert(1)", "_blank"), NPERR_INVALID_URL);
    EXPECT_EQ(f.posturl(nullptr, "x", nullptr, 0, "", 0), NPERR_GENERIC_ERROR);
    EXPECT_EQ(f.write(nullptr, nullptr, 1, nullptr), -1);
    EXPECT_STREQ(f.uagent(nullptr),
                 "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10.5; en-GB; rv:1.9.2.13) Gecko/20101203 Firefox/3.6.13");
    // There are no integer identifiers. Asking for one gives null, and every identifier, null
    // included, counts as a string.
    EXPECT_EQ(f.getintidentifier(3), nullptr);
    EXPECT_TRUE(f.identifierisstring(nullptr));
    EXPECT_FALSE(f.invoke(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(f.scheduletimer(nullptr, 10, 1, nullptr), 0u);
    // The outputs start with a pointer that is not null and with lengths that are not zero, so the
    // checks below prove that the call cleared them. A plug-in may read them after a call that
    // reports success.
    char* value = reinterpret_cast<char*>(1);
    uint32_t length = 7;
    EXPECT_EQ(f.getvalueforurl(nullptr, NPNURLVProxy, "http://x/", &value, &length), NPERR_NO_ERROR);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 0u);
    char *user = reinterpret_cast<char*>(1), *password = reinterpret_cast<char*>(1);
    uint32_t ulen = 3, plen = 3;
    EXPECT_EQ(f.getauthenticationinfo(nullptr, "http", "h", 80, "basic", "r", &user, &ulen, &password, &plen), 0);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(password, nullptr);
    EXPECT_EQ(ulen + plen, 0u);
    bool called = false;
    // The flag is read straight after the call, so a callback run from inside it would be noticed.
    f.pluginthreadasynccall(nullptr, [](void* flag) { *static_cast<bool*>(flag) = true; }, &called);
    EXPECT_FALSE(called);
}

// GetValue answers through a canary buffer: bools write one byte, the scale factor and the
// window pointer eight.
TEST(BrowserValues, AnswersHaveTheirWidths) {
    HeadlessView opaque(FlashHost::GetSingleton()->m_pluginFuncs);
    // The columns are the variable, the expected error code (0 for success, 1 for the generic
    // error), the number of bytes written and the first byte of the buffer. A refused variable
    // must write nothing, so its first byte stays 0xAA.
    const struct {
        int variable;
        NPError result;
        int written;
        unsigned char first;
    } cases[] = {
        {NPNVnetscapeWindow, 0, 8, 0},   {NPNVSupportsWindowless, 0, 1, 1},
        {NPNVprivateModeBool, 0, 1, 0},  {NPNVsupportsQuickDrawBool, 0, 1, 0},
        {NPNVsupportsCoreGraphicsBool, 0, 1, 1}, {NPNVsupportsOpenGLBool, 1, 0, 0xAA},
        {NPNVsupportsCoreAnimationBool, 0, 1, 0}, {NPNVsupportsInvalidatingCoreAnimationBool, 0, 1, 0},
        {NPNVsupportsCarbonBool, 0, 1, 0},       {NPNVsupportsCocoaBool, 0, 1, 1},
        {NPNVsupportsUpdatedCocoaTextInputBool, 0, 1, 1}, {WKNVSupportsCompositingCoreAnimationPluginsBool, 0, 1, 1},
        {12345, 1, 0, 0xAA},
    };
    for (const auto& c : cases) {
        unsigned char buffer[8];
        memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(RUV_NPN_GetValue(opaque.GetNPP(), static_cast<NPNVariable>(c.variable), buffer), c.result)
            << c.variable;
        int written = 0;
        // A byte counts as written when it no longer holds 0xAA. That works because the answers
        // here are 0, 1 or a null pointer, none of which contains that value. Writing a bool as a
        // wider integer would count too many and could overwrite the plug-in's neighbouring data.
        for (unsigned char b : buffer) written += b != 0xAA;
        EXPECT_EQ(written, c.written) << c.variable;
        EXPECT_EQ(buffer[0], c.first) << c.variable;
    }
    // The scale factor is a double and is kept out of the table, since the table compares only the
    // first byte.
    double scale = 0;
    EXPECT_EQ(RUV_NPN_GetValue(opaque.GetNPP(), NPNVcontentsScaleFactor, &scale), NPERR_NO_ERROR);
    EXPECT_EQ(scale, 1.0);
}

TEST(BrowserValues, SetValueOnlySetsTheFlagsItNames) {
    HeadlessView view(FlashHost::GetSingleton()->m_pluginFuncs);
    NPP npp = view.GetNPP();
    // The interface passes small values in the pointer argument itself, not through it. The lambda
    // builds such a pointer from a number.
    auto value = [](uintptr_t v) { return reinterpret_cast<void*>(v); };
    // Models 2 and 9 report success but turn on neither the Core Graphics nor the Core Animation
    // flag, so success does not mean that a model is in use.
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginDrawingModel, value(2)), NPERR_NO_ERROR);
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginDrawingModel, value(9)), NPERR_NO_ERROR);
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginTransparentBool, value(0)), NPERR_NO_ERROR);
    EXPECT_FALSE(view.m_coreGraphics || view.m_coreAnimation || view.m_transparent || view.m_windowed);
    EXPECT_TRUE(view.m_quickDraw);
    // A variable the host does not know is an error, while the timer interval and the event model
    // are accepted.
    EXPECT_EQ(RUV_NPN_SetValue(npp, static_cast<NPPVariable>(9999), value(1)), NPERR_GENERIC_ERROR);
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginTimerInterval, value(1)), NPERR_NO_ERROR);
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginEventModel, value(0)), NPERR_NO_ERROR);

    // A bool is the pointer-sized value: a set bit above the low byte still means true.
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginTransparentBool, value(uintptr_t(1) << 40)), NPERR_NO_ERROR);
    EXPECT_TRUE(view.m_transparent);
    // Model 4 turns on the Core Animation flag and model 1 below turns on Core Graphics. The
    // second choice leaves the first standing, so the flags gather and do not name one current
    // model.
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginDrawingModel, value(4)), NPERR_NO_ERROR);
    EXPECT_TRUE(view.m_coreAnimation);
    EXPECT_EQ(RUV_NPN_SetValue(npp, NPPVpluginDrawingModel, value(1)), NPERR_NO_ERROR);
    EXPECT_TRUE(view.m_coreGraphics && view.m_coreAnimation) << "flags are never cleared";
    // Without an instance there is no view to change, and the call still reports success.
    EXPECT_EQ(RUV_NPN_SetValue(nullptr, NPPVpluginDrawingModel, value(1)), NPERR_NO_ERROR);
}

TEST(BrowserValues, InvalidateRectReachesTheInstancesView) {
    HeadlessView view(FlashHost::GetSingleton()->m_pluginFuncs);
    NPRect rect = {1, 2, 30, 40};  // top, left, bottom, right
    RUV_NPN_InvalidateRect(view.GetNPP(), &rect);
    EXPECT_EQ(view.redrawRects, 1);
    // The rectangle arrives at the view as left, top, right, bottom, so {1, 2, 30, 40} becomes {2,
    // 1, 40, 30}. Swapping the pairs would redraw the wrong area without any error.
    EXPECT_EQ(std::vector<int>(view.lastRect, view.lastRect + 4), (std::vector<int>{2, 1, 40, 30}));
    // A missing instance or rectangle is ignored, and the view's count stays at 1.
    RUV_NPN_InvalidateRect(nullptr, &rect);
    RUV_NPN_InvalidateRect(view.GetNPP(), nullptr);
    EXPECT_EQ(view.redrawRects, 1);
    double x = 0, y = 0;
    // Source and destination are the same space, so the point comes back unchanged. Without
    // anywhere to put the result the call returns false.
    EXPECT_TRUE(RUV_NPN_ConvertPoint(view.GetNPP(), 3, 4, NPCoordinateSpaceWindow, &x, &y, NPCoordinateSpaceWindow));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_FALSE(RUV_NPN_ConvertPoint(view.GetNPP(), 3, 4, NPCoordinateSpaceWindow, nullptr, nullptr,
                                      NPCoordinateSpaceWindow));
    NPNSMenu menu = {sizeof(NPNSMenu), 0, nullptr, nullptr, nullptr};
    EXPECT_EQ(RUV_NPN_PopUpContextMenu(view.GetNPP(), &menu), NPERR_GENERIC_ERROR);
}

}  // namespace
