// Linked against the real hidapi and libusb, run with the stand-in library preloaded: opens the
// emulated PV HID reader and prints the status byte of each answer. Each line on standard input
// repeats the card request until a card answers (or about a second passes).
#include <hidapi/hidapi.h>
#include <libusb-1.0/libusb.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Sends one frame as a 65-byte report and returns the status byte of the answer, or -1.
int statusOf(hid_device* dev, const unsigned char* frame, int length)
{
    unsigned char report[65] = {0};
    for (int i = 0; i < length; ++i)
        report[1 + i] = frame[i];
    if (hid_write(dev, report, sizeof report) != 65)
        return -1;
    unsigned char answer[65];
    return hid_read_timeout(dev, answer, sizeof answer, 200) >= 6 ? answer[3] : -1;
}

}  // namespace

int main()
{
    hid_device* dev = hid_open(0x0483, 0x5751, nullptr);
    if (!dev)
        return 3;
    libusb_context* context = nullptr;
    libusb_init(&context);
    libusb_device_handle* bridge = libusb_open_device_with_vid_pid(context, 0x1A86, 0x7523);
    std::printf("bridge %s\n", bridge ? "found" : "missing");
    if (bridge)
        libusb_close(bridge);
    libusb_exit(context);

    const unsigned char version[] = {0xFE, 0x02, 0x01, 0x10, 0x3C, 0x0F};
    const unsigned char request[] = {0xFE, 0x02, 0x01, 0x12, 0x1C, 0x4D};
    std::printf("version %02X\n", statusOf(dev, version, sizeof version));
    std::printf("request %02X\n", statusOf(dev, request, sizeof request));
    std::fflush(stdout);
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n')
            continue;
        int status = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            status = statusOf(dev, request, sizeof request);
            if (status == 0x10)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("request %02X\n", status);
        std::fflush(stdout);
    }
    hid_close(dev);
    return 0;
}
