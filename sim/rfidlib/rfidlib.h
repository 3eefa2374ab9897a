/* The desk reader's RFID library as the stand-ins build it: three shared libraries with the same C
   functions (librfidlib_reader.so, librfidlib_aip_iso14443A.so, librfidlib_aip_iso15693.so).
   Every call returns 0 on success and a negative RFIDLIB_ERR_* value on failure; the Create calls
   return a handle, null on failure. Handles are opaque and checked: a stale or foreign one fails. */
#pragma once

#include <stdint.h>

#define RFIDLIB_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void* RFID_READER_HANDLE;
typedef void* RFID_TAG_HANDLE;
typedef void* RFID_DN_HANDLE; /* lists, inventory parameters and tag reports */

#define RFIDLIB_OK 0
#define RFIDLIB_ERR_INVALID_HANDLE (-1)
#define RFIDLIB_ERR_INVALID_PARAM (-2)
#define RFIDLIB_ERR_NO_DRIVER (-3)   /* drivers not loaded, or no driver for the RDType */
#define RFIDLIB_ERR_NO_DEVICE (-4)   /* no reader answers to the connection string */
#define RFIDLIB_ERR_DEVICE_BUSY (-5) /* the reader is open already */
#define RFIDLIB_ERR_BUFFER_TOO_SMALL (-6)
#define RFIDLIB_ERR_NO_TAG (-7)         /* no tag answered */
#define RFIDLIB_ERR_COLLISION (-8)      /* several tags answered at once */
#define RFIDLIB_ERR_CRC (-9)            /* the answer's CRC is wrong */
#define RFIDLIB_ERR_NOT_SUPPORTED (-10) /* the tag does not support the operation */
#define RFIDLIB_ERR_TAG_CONNECTED (-11) /* the reader holds a connected tag already */

#define RFIDLIB_AIP_ISO15693 1u
#define RFIDLIB_AIP_ISO14443A 2u

#define RFIDLIB_INVENTORY_NEW 1u      /* ISO 14443-A: an RF reset first, so halted cards answer too */
#define RFIDLIB_INVENTORY_CONTINUE 2u /* ISO 14443-A: only idle cards answer */

/* librfidlib_reader.so */
RFIDLIB_EXPORT int RDR_LoadReaderDrivers(const uint16_t* driverDirectory);
RFIDLIB_EXPORT int RDR_Open(const uint16_t* connection, RFID_READER_HANDLE* reader);
RFIDLIB_EXPORT int RDR_Close(RFID_READER_HANDLE reader);
RFIDLIB_EXPORT int RDR_GetReaderInfor(RFID_READER_HANDLE reader, uint8_t type, uint16_t* buffer, uint32_t* length);
RFIDLIB_EXPORT int RDR_ResetRF(RFID_READER_HANDLE reader);
RFIDLIB_EXPORT RFID_DN_HANDLE RDR_CreateSetOutputOperations(void);
RFIDLIB_EXPORT int RDR_AddOneOutputOperation(RFID_DN_HANDLE list, uint8_t output, uint8_t mode, uint32_t frequency,
                                             uint32_t activeMs, uint32_t inactiveMs);
RFIDLIB_EXPORT int RDR_SetOutput(RFID_READER_HANDLE reader, RFID_DN_HANDLE list);
RFIDLIB_EXPORT int DNODE_Destroy(RFID_DN_HANDLE list);
RFIDLIB_EXPORT RFID_DN_HANDLE RDR_CreateInvenParamSpecList(void);
RFIDLIB_EXPORT int RDR_TagInventory(RFID_READER_HANDLE reader, uint8_t inventoryType, uint8_t antennaCount,
                                    const uint8_t* antennas, RFID_DN_HANDLE parameters);
RFIDLIB_EXPORT RFID_DN_HANDLE RDR_GetTagDataReport(RFID_READER_HANDLE reader, uint8_t seek);
RFIDLIB_EXPORT int RDR_GetConnectedTagInfo(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t type,
                                           uint8_t* buffer, uint32_t* length);
RFIDLIB_EXPORT int RDR_TagDisconnect(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag);

/* Emulator control (librfidlib_reader.so only, never called by the service): plug in a reader with a
   scenario (serial number null: unplugged; scenario null: an empty field), drivers not yet loaded, and a
   call log (null: none); apply a control line (`place N`, `remove N`) to its field. */
RFIDLIB_EXPORT int RfidSim_Setup(const char* scenarioJson, const char* serialNumber, const char* logPath);
RFIDLIB_EXPORT int RfidSim_Control(const char* line);

/* librfidlib_aip_iso14443A.so */
RFIDLIB_EXPORT RFID_DN_HANDLE ISO14443A_CreateInvenParam(RFID_DN_HANDLE list, uint8_t tagTypeFilter);
RFIDLIB_EXPORT int ISO14443A_ParseTagDataReport(RFID_DN_HANDLE report, uint32_t* aipId, uint32_t* tagTypeId,
                                                uint32_t* antennaId, uint8_t* uid, uint8_t* uidLength);
RFIDLIB_EXPORT int ISO14443A_Connect(RFID_READER_HANDLE reader, uint32_t tagTypeId, const uint8_t* uid,
                                     uint8_t uidLength, RFID_TAG_HANDLE* tag);
RFIDLIB_EXPORT int MFCL_Connect(RFID_READER_HANDLE reader, uint32_t tagTypeId, const uint8_t* uid,
                                RFID_TAG_HANDLE* tag);
RFIDLIB_EXPORT int MFCL_Authenticate(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t block, uint8_t keyType,
                                     const uint8_t* key);
RFIDLIB_EXPORT int MFCL_ReadBlock(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t block, uint8_t* buffer,
                                  uint32_t size);
RFIDLIB_EXPORT int MFCL_WriteBlock(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t block, const uint8_t* data);
RFIDLIB_EXPORT int ISO14443Ap4_Transceive(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, const uint8_t* command,
                                          uint16_t commandLength, uint8_t* response, uint32_t* responseLength);

/* librfidlib_aip_iso15693.so */
RFIDLIB_EXPORT RFID_DN_HANDLE ISO15693_CreateInvenParam(RFID_DN_HANDLE list, uint8_t tagTypeFilter, int afiEnabled,
                                                        uint8_t afi, int slots16);
RFIDLIB_EXPORT int ISO15693_ParseTagDataReport(RFID_DN_HANDLE report, uint32_t* aipId, uint32_t* tagTypeId,
                                               uint32_t* antennaId, uint8_t* dsfid, uint8_t* uid);
RFIDLIB_EXPORT int ISO15693_TransparentTransceive(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t addCrc,
                                                  uint8_t checkCrc, const uint8_t* request, uint32_t requestLength,
                                                  uint32_t timeoutMs, uint8_t* answer, uint32_t* answerLength,
                                                  uint32_t reserved);

#ifdef __cplusplus
}
#endif
