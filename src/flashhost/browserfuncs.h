// The host's side of NPAPI: the functions of the browser table and of the host's own script
// class. Every function runs on the main thread.
#pragma once

#include "platform/npapi/npapi.h"

// Fills a browser table (size sizeof, version 27) with the functions below in table order.
void FillBrowserFuncs(NPNetscapeFuncs& funcs);
// The host's script class (window object and plain objects).
NPClass* HostObjectClass();

NPError RUV_NPN_GetURL(NPP npp, const char* url, const char* target);
NPError RUV_NPN_PostURL(NPP npp, const char* url, const char* target, uint32_t len, const char* buf, NPBool file);
NPError RUV_NPN_GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData);
NPError RUV_NPN_PostURLNotify(NPP npp, const char* url, const char* target, uint32_t len, const char* buf,
                              NPBool file, void* notifyData);
const char* RUV_NPN_UserAgent(NPP npp);
void* RUV_NPN_MemAlloc(uint32_t size);
void RUV_NPN_MemFree(void* block);
NPError RUV_NPN_GetValue(NPP npp, NPNVariable variable, void* value);
NPError RUV_NPN_SetValue(NPP npp, NPPVariable variable, void* value);
void RUV_NPN_InvalidateRect(NPP npp, NPRect* rect);
NPError RUV_NPN_PopUpContextMenu(NPP npp, NPMenu* menu);
NPBool RUV_NPN_ConvertPoint(NPP npp, double x, double y, NPCoordinateSpace source, double* outX, double* outY,
                            NPCoordinateSpace destination);

// Identifiers: the addresses of the host's nine names.
NPIdentifier RUV_NPN_GetStringIdentifier(const NPUTF8* name);
void RUV_NPN_GetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* identifiers);
NPUTF8* RUV_NPN_UTF8FromIdentifier(NPIdentifier identifier);
NPObject* RUV_NPN_CreateObject(NPP npp, NPClass* aClass);
NPObject* RUV_NPN_RetainObject(NPObject* object);
void RUV_NPN_ReleaseObject(NPObject* object);
void RUV_NPN_ReleaseVariantValue(NPVariant* value);
bool RUV_NPN_GetProperty(NPP npp, NPObject* object, NPIdentifier name, NPVariant* value);
bool RUV_NPN_Evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* value);
