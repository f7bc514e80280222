// NPAPI as the Flash host and the stand-in plug-in speak it: the structures, constants and
// function types of the published plug-in interface (version 27, the Cocoa event model), laid
// out for this ABI. Both sides compile this one header, so the function tables agree field for
// field; the plug-in cannot learn the size of the host's plug-in table (it is passed as 0).
//
// On Linux the Core Graphics context of a draw event is an NPLinuxPixelBuffer and the Core
// Animation layer an NPLinuxLayer (both below); Cocoa strings and menus are small structs.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int16_t NPError;
typedef int16_t NPReason;
// One byte wide and distinct from the C++ bool that the script functions below return; a pointer
// to one must not be passed where the other is expected.
typedef unsigned char NPBool;
// An opaque handle for either a string or an integer. identifierisstring tells which, and
// utf8fromidentifier or intfromidentifier turns it back.
typedef void* NPIdentifier;
typedef char NPUTF8;
typedef char* NPMIMEType;
typedef void* NPRegion;

// The fixed underlying type gives the constants the same 16 bits as the NPError that functions
// return, so they convert without narrowing.
enum : NPError {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
    NPERR_INVALID_URL = 10,
};

enum : NPReason { NPRES_DONE = 0, NPRES_NETWORK_ERR = 1, NPRES_USER_BREAK = 2 };

// The delivery modes a plug-in writes through the stype pointer of NPP_NewStream. The 16-bit
// underlying type matches that uint16_t.
enum : uint16_t { NP_NORMAL = 1, NP_SEEK = 2, NP_ASFILE = 3, NP_ASFILEONLY = 4 };
// Values for the mode argument of NPP_New. They overlap the stream modes above (NP_EMBED and
// NP_NORMAL are both 1), so a mix-up would not show in the number.
enum : uint16_t { NP_EMBED = 1, NP_FULL = 2 };

// The NPAPI minor version the host announces.
enum : uint16_t { NP_VERSION_MINOR = 27 };

// One record per plug-in instance, passed by address in nearly all calls. Each side keeps its own
// state behind its own pointer and leaves the other's alone.
typedef struct _NPP {
    void* pdata;  // the plug-in's
    void* ndata;  // the browser's
} NPP_t;
typedef NPP_t* NPP;

typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

// Holds edges, not a size, in the order top, left, bottom, right: a 320x240 area at the origin is
// 0, 0, 240, 320. The fields are unsigned 16-bit, so coordinates below 0 or above 65535 do not
// fit.
typedef struct _NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

// There is no name for 0, yet 0 lies within the range this enum can hold (0 to 3), so the
// not-yet-set-up value in NPWindow::type can be stored by a cast.
enum NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 };

// The Mac form of the window record (no ws_info): the Cocoa road is the one emulated.
typedef struct _NPWindow {
    void* window;  // NP_CGContext* in the Core Graphics model; null in Core Animation
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    NPWindowType type;  // 0 is passed while the window is not yet set up
} NPWindow;

typedef struct _NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;  // total length; 0 when unknown
    uint32_t lastmodified;
    // The value given to geturlnotify or posturlnotify with the request, by which the plug-in
    // recognises its own stream; null for a stream it did not ask for that way.
    void* notifyData;
    const char* headers;
} NPStream;

// A singly linked list: requestread takes its first element and follows next until null.
typedef struct _NPByteRange {
    int32_t offset;
    uint32_t length;
    struct _NPByteRange* next;
} NPByteRange;

// Left incomplete, so both sides can pass a pointer to it but neither can read a field or create
// one.
typedef struct _NPPrint NPPrint;

// ---- Script values ----

typedef struct _NPString {
    // Not necessarily zero-terminated: read exactly UTF8Length bytes, since strlen may run past
    // the end.
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;  // bytes, without a terminator
} NPString;

// The tag that says which member of NPVariant's union is valid. Void and Null have none, so value
// must not be read for them.
typedef enum {
    NPVariantType_Void = 0,
    NPVariantType_Null = 1,
    NPVariantType_Bool = 2,
    NPVariantType_Int32 = 3,
    NPVariantType_Double = 4,
    NPVariantType_String = 5,
    NPVariantType_Object = 6
} NPVariantType;

// Declared ahead because NPVariant points to an object while the object's class functions take
// variants.
struct NPObject;

// Check type before touching value. The union is aligned to 8, so 4 bytes of padding follow the
// tag; its largest member is the 16-byte NPString, which makes 8 + 16 = 24 bytes.
typedef struct _NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
} NPVariant;

struct NPClass;

// The common head of script objects. An implementation puts it first in a larger struct of its own
// and casts the pointer, so these two fields must stay at the start.
struct NPObject {
    NPClass* _class;
    uint32_t referenceCount;
};

// May return a larger struct that begins with an NPObject; the deallocate of the same class must
// then free it in the matching way.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// args belong to the caller and are read-only. A true return means result has been filled in; the
// caller then releases it with releasevariantvalue.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// On success *value is an array of *count identifiers allocated with NPN_MemAlloc, which the
// caller frees with NPN_MemFree.
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount, NPVariant* result);

enum : uint32_t { NP_CLASS_STRUCT_VERSION = 3 };

// structVersion says how far the table may be read: enumerate needs at least 2 and construct at
// least 3. Check it before reading either field, as an older class ends earlier.
struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;  // structVersion 2
    NPConstructFunctionPtr construct;    // structVersion 3
};

// ---- Variables ----

typedef enum {
    // The variable decides what ret_value of getvalue points to, and the void* hides a mismatch
    // from the compiler: the Bool questions write an NPBool, the NPObject ones an NPObject* that
    // the caller must release.
    NPNVnetscapeWindow = 3,
    NPNVWindowNPObject = 15,
    NPNVPluginElementNPObject = 16,
    NPNVSupportsWindowless = 17,
    NPNVprivateModeBool = 18,
    // Written as a double, so the caller has to provide 8 bytes rather than the single byte of an
    // NPBool.
    NPNVcontentsScaleFactor = 1001,
    NPNVsupportsQuickDrawBool = 2000,
    NPNVsupportsCoreGraphicsBool = 2001,
    NPNVsupportsOpenGLBool = 2002,
    NPNVsupportsCoreAnimationBool = 2003,
    NPNVsupportsInvalidatingCoreAnimationBool = 2004,
    NPNVsupportsCarbonBool = 3000,
    NPNVsupportsCocoaBool = 3001,
    NPNVsupportsUpdatedCocoaTextInputBool = 3002,
    WKNVSupportsCompositingCoreAnimationPluginsBool = 74656
} NPNVariable;

// Used in both directions: the host asks for these through NPP_GetValue, and the plug-in announces
// some of them itself through NPN_SetValue.
typedef enum {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVpluginTimerInterval = 7,
    NPPVpluginScriptableNPObject = 15,
    // When set through NPN_SetValue, the model number travels in the void* itself, not behind it.
    // The event model below works the same way.
    NPPVpluginDrawingModel = 1000,
    NPPVpluginEventModel = 1001,
    NPPVpluginCoreAnimationLayer = 1003
} NPPVariable;

// A plug-in first asks for the matching NPNVsupports variable and then sets the model. The choice
// decides whether it paints in draw events or supplies a layer.
typedef enum {
    NPDrawingModelQuickDraw = 0,
    NPDrawingModelCoreGraphics = 1,
    NPDrawingModelOpenGL = 2,
    NPDrawingModelCoreAnimation = 3,
    NPDrawingModelInvalidatingCoreAnimation = 4
} NPDrawingModel;

typedef enum { NPEventModelCarbon = 0, NPEventModelCocoa = 1 } NPEventModel;

// The flipped spaces measure y downwards from the top, the unflipped window and screen spaces
// upwards from the bottom. In a window 600 high, y = 100 in one is y = 500 in the other.
typedef enum {
    NPCoordinateSpacePlugin = 1,
    NPCoordinateSpaceWindow = 2,
    NPCoordinateSpaceFlippedWindow = 3,
    NPCoordinateSpaceScreen = 4,
    NPCoordinateSpaceFlippedScreen = 5
} NPCoordinateSpace;

typedef enum { NPFocusNext = 0, NPFocusPrevious = 1 } NPFocusDirection;

typedef enum { NPNURLVCookie = 501, NPNURLVProxy = 502 } NPNURLVariable;

// ---- The Linux stand-ins for the Cocoa drawing and UI types ----

// Stands in for the CGContextRef of a draw event and for a layer's contents.
struct NPLinuxPixelBuffer {
    uint32_t structSize;  // sizeof(NPLinuxPixelBuffer)
    // Premultiplied means the colour is already scaled by alpha: half-transparent pure red is
    // 0x80800000, not 0x80FF0000.
    uint32_t format;      // NPLinuxPixelFormatARGB32
    int32_t width;        // pixels
    int32_t height;       // pixels
    // Step from row to row with this, not with width * 4, since rows may be padded. With a stride
    // of 400, pixel (3, 2) starts at byte 2 * 400 + 3 * 4 = 812.
    int32_t stride;       // bytes per row
    uint8_t* pixels;      // owned by the host in draw events, by the plug-in in a layer
};

// 32-bit premultiplied ARGB, one native-endian uint32_t per pixel (cairo's ARGB32 layout).
enum : uint32_t { NPLinuxPixelFormatARGB32 = 1 };

// The window record's window in the Core Graphics model.
typedef struct NP_CGContext {
    // The same kind of buffer that a draw event carries in data.draw.context.
    NPLinuxPixelBuffer* context;
    void* window;  // the view's native window (the wxWindow*); the plug-in does not look at it
} NP_CGContext;

// Stands in for the CALayer of NPPVpluginCoreAnimationLayer. The plug-in owns it and its
// contents; the host adopts it, sets contentsChanged and hostData, and sizes it with setBounds.
// A plug-in that draws with a toolkit widget of its own (a GtkWidget* it owns and shows) gives
// it as widget: the host places it filling the view and takes it out again before NPP_Destroy.
// The host reads widget only when structSize covers it.
struct NPLinuxLayer {
    // widget starts at byte 64 and the whole struct is 72 bytes, so a plug-in built without that
    // field reports 64 and the host must not read it. New fields belong at the end for the same
    // reason.
    uint32_t structSize;
    NPLinuxPixelBuffer contents;
    // The layer pointer is the one context passed, so the plug-in has to find its instance from
    // it, for example by making the layer the first part of a larger struct.
    void (*setBounds)(NPLinuxLayer* layer, int32_t width, int32_t height);  // host -> plug-in
    // Set by the host on adoption, so the plug-in has to check it before calling; hostData lets
    // the host get from the layer back to its own view.
    void (*contentsChanged)(NPLinuxLayer* layer);                           // plug-in -> host
    void* hostData;
    void* widget;
};

// Stands in for NSString in key and text events: UTF-8 bytes and their length.
struct NPNSString {
    uint32_t structSize;
    const char* utf8;
    // Counts bytes, not characters: a single accented letter such as U+00E9 has length 2.
    uint32_t length;
};

// Stands in for the NSMenu of NPN_PopUpContextMenu: the labels, and a function the host calls
// with the chosen index.
struct NPNSMenu {
    uint32_t structSize;
    int32_t count;
    const char* const* labels;
    void (*selected)(NPNSMenu* menu, int32_t index);
    // Lets the selected callback reach the plug-in's state, as it receives nothing but the menu
    // and the index.
    void* pluginData;
};
typedef NPNSMenu NPMenu;

// ---- Cocoa events ----

typedef enum {
    // The type selects the member of data: draw for DrawRect, mouse for the mouse and scroll
    // events, key for the key and flags events, focus for both focus changes, text for TextInput.
    NPCocoaEventDrawRect = 1,
    NPCocoaEventMouseDown = 2,
    NPCocoaEventMouseUp = 3,
    NPCocoaEventMouseMoved = 4,
    NPCocoaEventMouseEntered = 5,
    NPCocoaEventMouseExited = 6,
    NPCocoaEventMouseDragged = 7,
    NPCocoaEventKeyDown = 8,
    NPCocoaEventKeyUp = 9,
    NPCocoaEventFlagsChanged = 10,
    NPCocoaEventFocusChanged = 11,
    NPCocoaEventWindowFocusChanged = 12,
    NPCocoaEventScrollWheel = 13,
    NPCocoaEventTextInput = 14
} NPCocoaEventType;

// Cocoa modifier masks as the key and mouse events carry them.
enum : uint32_t {
    // Separate bits that are combined with | and tested with &: Shift and Command together give
    // 0x20000 + 0x100000 = 0x120000.
    NPCocoaModifierCapsLock = 1u << 16,
    NPCocoaModifierShift = 1u << 17,
    NPCocoaModifierControl = 1u << 18,
    NPCocoaModifierAlternate = 1u << 19,
    NPCocoaModifierCommand = 1u << 20,
};

// type and version fill the first 8 bytes and the union follows. Its largest member is mouse with
// 56 bytes, including 4 of padding after modifierFlags, hence 64 in total.
typedef struct _NPCocoaEvent {
    NPCocoaEventType type;
    uint32_t version;
    union {
        struct {
            uint32_t modifierFlags;
            double pluginX;
            double pluginY;
            int32_t buttonNumber;  // 0 left, 1 right, 2 other
            int32_t clickCount;
            double deltaX;
            double deltaY;
            double deltaZ;
        } mouse;
        struct {
            uint32_t modifierFlags;
            NPNSString* characters;
            NPNSString* charactersIgnoringModifiers;
            NPBool isARepeat;
            uint16_t keyCode;  // the hardware key code
        } key;
        struct {
            NPLinuxPixelBuffer* context;
            double x;
            double y;
            double width;
            double height;
        } draw;
        struct {
            // Shared by the view's own focus event and the window's, so the receiver has to look
            // at type to know which of them changed.
            NPBool hasFocus;
        } focus;
        struct {
            NPNSString* text;
        } text;
    } data;
} NPCocoaEvent;

// ---- Plug-in functions (the table NP_GetEntryPoints fills) ----

typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                                  char* argv[], NPSavedData* saved);
// The plug-in may store an NPSavedData in *save; a later NPP_New can receive it as saved. The
// instance must not be used after this call.
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
// Returns how many bytes the plug-in is ready to take; the host asks before it calls write, and 0
// makes it try again later.
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
// Returns the number of bytes taken, which may be less than len, so the host has to offer the rest
// again at a higher offset. A negative value ends the stream with an error.
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
// event is untyped because the event model decides its type; under the Cocoa model it is an
// NPCocoaEvent*. A non-zero return means the event was handled.
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);
typedef NPBool (*NPP_GotFocusPtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPP_LostFocusPtr)(NPP instance);
typedef void (*NPP_URLRedirectNotifyPtr)(NPP instance, const char* url, int32_t status, void* notifyData);
typedef NPError (*NPP_ClearSiteDataPtr)(const char* site, uint64_t flags, uint64_t maxAge);
// Takes no instance, as the question concerns the whole plug-in. The result is a null-terminated
// array; it and its strings come from NPN_MemAlloc and are freed by the host.
typedef char** (*NPP_GetSitesWithDataPtr)(void);

// The order of the fields is the binary contract, since each side finds a function by its offset.
// Two 16-bit fields and 4 bytes of padding come first, then 19 pointers: 8 + 19 * 8 = 160.
typedef struct _NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    // Holds its slot even though it is no function: without it getvalue and the fields after it
    // would move up by 8 bytes.
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
    NPP_GotFocusPtr gotfocus;
    NPP_LostFocusPtr lostfocus;
    NPP_URLRedirectNotifyPtr urlredirectnotify;
    NPP_ClearSiteDataPtr clearsitedata;
    NPP_GetSitesWithDataPtr getsiteswithdata;
} NPPluginFuncs;

// ---- Browser functions (the table the host hands to NP_Initialize) ----

typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                      const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window, NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
// Memory that changes owner between host and plug-in has to come from here and go back through
// memfree, because the two may use different heaps.
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);
typedef void* (*NPN_GetJavaEnvProcPtr)(void);
typedef void* (*NPN_GetJavaPeerProcPtr)(NPP instance);
typedef NPError (*NPN_GetURLNotifyProcPtr)(NPP instance, const char* url, const char* window, void* notifyData);
typedef NPError (*NPN_PostURLNotifyProcPtr)(NPP instance, const char* url, const char* window, uint32_t len,
                                            const char* buf, NPBool file, void* notifyData);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
// Mirrors the plug-in table: getvalue takes a browser variable (NPNV) and setvalue a plug-in
// variable (NPPV), the reverse of NPP_GetValue and NPP_SetValue.
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
typedef void (*NPN_InvalidateRectProcPtr)(NPP instance, NPRect* rect);
typedef void (*NPN_InvalidateRegionProcPtr)(NPP instance, NPRegion region);
typedef void (*NPN_ForceRedrawProcPtr)(NPP instance);
// The same name gives the same identifier each time, so identifiers can be compared as plain
// pointers.
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// Returns a copy that the caller frees with memfree.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
// The new object starts with one reference, owned by the caller. Each retainobject has to be
// balanced by a releaseobject; the object is deallocated when the count reaches 0.
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
typedef bool (*NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
// Frees what the variant holds (a string's bytes or an object reference), not the NPVariant
// itself, which often lives on the stack.
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
typedef void (*NPN_PushPopupsEnabledStateProcPtr)(NPP npp, NPBool enabled);
typedef void (*NPN_PopPopupsEnabledStateProcPtr)(NPP npp);
typedef bool (*NPN_EnumerateProcPtr)(NPP npp, NPObject* obj, NPIdentifier** identifier, uint32_t* count);
// Meant for calls from other threads: func runs later on the plug-in thread, so userData must stay
// valid until then.
typedef void (*NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*), void* userData);
typedef bool (*NPN_ConstructProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result);
typedef NPError (*NPN_GetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url, char** value,
                                         uint32_t* len);
typedef NPError (*NPN_SetValueForURLPtr)(NPP npp, NPNURLVariable variable, const char* url, const char* value,
                                         uint32_t len);
typedef NPError (*NPN_GetAuthenticationInfoPtr)(NPP npp, const char* protocol, const char* host, int32_t port,
                                                const char* scheme, const char* realm, char** username,
                                                uint32_t* ulen, char** password, uint32_t* plen);
// The interval is in milliseconds. The returned id is what timerFunc receives and what
// unscheduletimer takes, which lets one function serve several timers.
typedef uint32_t (*NPN_ScheduleTimerPtr)(NPP instance, uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID));
typedef void (*NPN_UnscheduleTimerPtr)(NPP instance, uint32_t timerID);
typedef NPError (*NPN_PopUpContextMenuPtr)(NPP instance, NPMenu* menu);
typedef NPBool (*NPN_ConvertPointPtr)(NPP instance, double sourceX, double sourceY, NPCoordinateSpace sourceSpace,
                                      double* destX, double* destY, NPCoordinateSpace destSpace);
typedef NPBool (*NPN_HandleEventPtr)(NPP instance, void* event, NPBool handled);
typedef NPBool (*NPN_UnfocusInstancePtr)(NPP instance, NPFocusDirection direction);
typedef void (*NPN_URLRedirectResponsePtr)(NPP instance, void* notifyData, NPBool allow);

// Append new entries at the end and leave existing ones in place, because a plug-in reads them by
// offset. The static_asserts below break the build if the layout moves.
typedef struct _NPNetscapeFuncs {
    // The table's size in bytes. A plug-in can call an entry when its offset plus 8 is no more
    // than this; urlredirectresponse sits at 440 and so needs 448.
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
    NPN_GetJavaEnvProcPtr getJavaEnv;
    NPN_GetJavaPeerProcPtr getJavaPeer;
    NPN_GetURLNotifyProcPtr geturlnotify;
    NPN_PostURLNotifyProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_InvalidateRectProcPtr invalidaterect;
    NPN_InvalidateRegionProcPtr invalidateregion;
    NPN_ForceRedrawProcPtr forceredraw;
    NPN_GetStringIdentifierProcPtr getstringidentifier;
    NPN_GetStringIdentifiersProcPtr getstringidentifiers;
    NPN_GetIntIdentifierProcPtr getintidentifier;
    NPN_IdentifierIsStringProcPtr identifierisstring;
    NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
    NPN_IntFromIdentifierProcPtr intfromidentifier;
    NPN_CreateObjectProcPtr createobject;
    NPN_RetainObjectProcPtr retainobject;
    NPN_ReleaseObjectProcPtr releaseobject;
    NPN_InvokeProcPtr invoke;
    NPN_InvokeDefaultProcPtr invokeDefault;
    NPN_EvaluateProcPtr evaluate;
    NPN_GetPropertyProcPtr getproperty;
    NPN_SetPropertyProcPtr setproperty;
    NPN_RemovePropertyProcPtr removeproperty;
    NPN_HasPropertyProcPtr hasproperty;
    NPN_HasMethodProcPtr hasmethod;
    NPN_ReleaseVariantValueProcPtr releasevariantvalue;
    NPN_SetExceptionProcPtr setexception;
    NPN_PushPopupsEnabledStateProcPtr pushpopupsenabledstate;
    NPN_PopPopupsEnabledStateProcPtr poppopupsenabledstate;
    NPN_EnumerateProcPtr enumerate;
    NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;
    NPN_ConstructProcPtr construct;
    NPN_GetValueForURLPtr getvalueforurl;
    NPN_SetValueForURLPtr setvalueforurl;
    NPN_GetAuthenticationInfoPtr getauthenticationinfo;
    NPN_ScheduleTimerPtr scheduletimer;
    NPN_UnscheduleTimerPtr unscheduletimer;
    NPN_PopUpContextMenuPtr popupcontextmenu;
    NPN_ConvertPointPtr convertpoint;
    NPN_HandleEventPtr handleevent;
    NPN_UnfocusInstancePtr unfocusinstance;
    NPN_URLRedirectResponsePtr urlredirectresponse;
} NPNetscapeFuncs;

// ---- Bundle exports ----

typedef NPError (*NP_InitializeFuncPtr)(NPNetscapeFuncs* browserFuncs);
// The host owns the table and the plug-in writes its function pointers into it.
typedef NPError (*NP_GetEntryPointsFuncPtr)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFuncPtr)(void);
typedef NPError (*Flash_SecurityFuncPtr)(void);

}  // extern "C"

// ---- What this ABI must look like ----
// The size field of the browser table is sizeof (448 here; the 32-bit figure is 224).
static_assert(sizeof(void*) == 8, "the host and the stand-in are built for x86_64 (LP64)");
static_assert(sizeof(NPBool) == 1 && sizeof(NPError) == 2 && sizeof(NPReason) == 2, "basic widths");
static_assert(sizeof(NPVariantType) == 4 && sizeof(NPWindowType) == 4, "enums are 4-byte ints");
static_assert(sizeof(NPP_t) == 16, "NPP_t");
static_assert(offsetof(NPNetscapeFuncs, geturl) == 8, "first browser function");
// The first function is at 8, so the 55th is 54 slots further on: 8 + 8 * 54 = 440.
static_assert(offsetof(NPNetscapeFuncs, urlredirectresponse) == 8 + 8 * 54, "55 browser functions");
static_assert(offsetof(NPNetscapeFuncs, urlredirectresponse) + sizeof(void*) == sizeof(NPNetscapeFuncs),
              "nothing after urlredirectresponse");
// 8 bytes of head plus 55 pointers of 8. With 4-byte pointers the head needs no padding, and 4 +
// 55 * 4 gives the 224 mentioned above.
static_assert(sizeof(NPNetscapeFuncs) == 448, "browser table");
// Pins an entry in the middle at byte 264, so an entry dropped before it and another added after
// it cannot cancel out unnoticed.
static_assert(offsetof(NPNetscapeFuncs, evaluate) == 8 + 8 * 32, "evaluate is entry 33");
static_assert(sizeof(NPPluginFuncs) == 160, "plug-in table, without didComposite");
static_assert(offsetof(NPPluginFuncs, getsiteswithdata) == 152, "last plug-in function");
static_assert(sizeof(NPString) == 16, "NPString");
static_assert(sizeof(NPVariant) == 24 && offsetof(NPVariant, value) == 8, "NPVariant");
static_assert(sizeof(NPObject) == 16, "NPObject");
// 4 bytes of version, 4 of padding and 12 pointers: 8 + 12 * 8 = 104.
static_assert(sizeof(NPClass) == 104, "NPClass, version 3");
static_assert(sizeof(NPStream) == 48 && offsetof(NPStream, end) == 24 && offsetof(NPStream, headers) == 40,
              "NPStream");
static_assert(sizeof(NPRect) == 8, "NPRect");
// The pointer and four 4-byte fields reach 24, clipRect adds 8, and type ends at 36, which pointer
// alignment rounds up to 40.
static_assert(sizeof(NPWindow) == 40 && offsetof(NPWindow, clipRect) == 24 && offsetof(NPWindow, type) == 32,
              "NPWindow, Mac form");
static_assert(sizeof(NP_CGContext) == 16, "NP_CGContext");
static_assert(sizeof(NPCocoaEvent) == 64, "NPCocoaEvent");
static_assert(offsetof(NPCocoaEvent, data) == 8, "event data");
static_assert(offsetof(NPCocoaEvent, data.mouse.pluginX) == 16, "mouse.pluginX");
// Counted from the start of the event: the union begins at 8, isARepeat is at 32, and keyCode
// needs an even address, so byte 33 is padding.
static_assert(offsetof(NPCocoaEvent, data.key.keyCode) == 34, "key.keyCode");
static_assert(offsetof(NPCocoaEvent, data.draw.x) == 16, "draw.x");
static_assert(sizeof(NPSavedData) == 16, "NPSavedData");
