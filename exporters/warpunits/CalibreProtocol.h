#pragma once

#include <QString>

#include <cstdint>

// Client side of the Calibre units' request-reply protocol (TCP port 30000): each function sends one
// request frame on an open connection and reads its reply frame. Results are 0 for success, the unit's
// status byte otherwise, 1 for every failure on this side (failed send, failed or timed-out receive,
// a reply of the wrong length). A failed send closes the socket and sets the descriptor to -1, so its
// owner never closes it a second time; every later call on -1 fails at once. The functions set no
// receive time-out: the owner puts one on the socket. Stateless; one connection per thread.

// The description of a file to be created on the unit.
struct st_FILE_HEADER
{
    uint32_t fileSize = 0;
    unsigned char rawWord1[4] = {}; // sent as stored
    unsigned char rawWord2[4] = {}; // sent as stored
    uint32_t word3 = 0; // sent big-endian
    const char* fileName = nullptr; // must be present
    const char* extraText = nullptr; // absent is sent as the empty text
};

namespace calibre {
// The key of the units' file service, the same in every create, write and close.
constexpr unsigned kFileServiceKey = 0x00000001;
constexpr int kPort = 30000;
constexpr int kChunkBytes = 964;
} // namespace calibre

unsigned char FSPFileCreate(int& socket, unsigned key, const char* folder, const st_FILE_HEADER* header,
    unsigned creation, unsigned* handle);
unsigned char FSPFileOpr(int& socket, unsigned char operation, unsigned key, unsigned handle, unsigned offset,
    unsigned length, const unsigned char* data);
unsigned char FSPFileClose(int& socket, unsigned key, unsigned handle);
unsigned char FSPFileDelete(int& socket, const char* path);

unsigned char byOsdUserMapSet(int& socket, unsigned value);
unsigned char byOsdUserMapSave(int& socket);
unsigned char byOsdEdgeBlendCurveTypeSet(int& socket, unsigned value);
unsigned char byOsdEdgeBlendCurveTypeGet(int& socket, unsigned* value);
unsigned char byOsdEdgeBlendCurveTypeSave(int& socket);
unsigned char byOsdEdgeBlendCustAlphaSet(int& socket, unsigned value);
unsigned char byOsdEdgeBlendCustAlphaSave(int& socket);
unsigned char byOsdEdgeBlendCustBLUSet(int& socket, unsigned value);
unsigned char byOsdEdgeBlendCustBLUSave(int& socket);
unsigned char byOsdEdgeBlendWarpSet(int& socket, unsigned value);
unsigned char byOsdEdgeBlendWarpSave(int& socket);

// Copies a local file into the unit's file store: delete, create, writes of 964 bytes, close. True
// only when the create, every write and the close succeeded; it stops at the first failure, so the
// caller must not select a file that did not arrive whole. Writes "Could not open file for reading."
// or "Failed to create Emb file." to standard output on those two failures.
bool FSPFileUpload(
    int& socket, const QString& localPath, const QString& remoteFolder, const QString& remoteName);
