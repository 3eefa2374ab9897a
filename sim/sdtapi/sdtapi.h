/* The stand-in ID-card reader library: the reader's five functions (1 is success) and three test-only
   functions that let a test see how it was driven. */
#pragma once

#define SDTAPI_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

SDTAPI_EXPORT int InitComm(int port);
SDTAPI_EXPORT int CloseComm(void);
SDTAPI_EXPORT int CardOn(void);
SDTAPI_EXPORT int Authenticate(void);
SDTAPI_EXPORT int ReadBaseMsgPhoto(unsigned char* baseMsg, int reserved, const char* photoDir);

/* Calls of one of the five functions since load or the last reset; -1 for an unknown name. */
SDTAPI_EXPORT int SdtSimCallCount(const char* function);
/* The port of the last successful InitComm, 0 before one. */
SDTAPI_EXPORT int SdtSimLastPort(void);
/* Forgets the open reader, the found card and the call counts. */
SDTAPI_EXPORT void SdtSimReset(void);

#ifdef __cplusplus
}
#endif
