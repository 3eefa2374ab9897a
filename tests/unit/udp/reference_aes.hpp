#pragma once
// AES-128-CBC with PKCS#7 computed by an implementation independent of the service: python3's
// cryptography package, run as a child process.
#include <cstdio>
#include <optional>
#include <string>

// Hex of the ciphertext (`encrypt`) or plaintext of `hexData`, with the raw-text key and IV; none when
// the reference could not run.
inline std::optional<std::string> referenceAesCbc(const std::string& key, const std::string& iv,
                                                  const std::string& hexData, bool encrypt)
{
    static const char* script =
        "import sys\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "from cryptography.hazmat.primitives import padding\n"
        "key, iv, data, op = sys.argv[1].encode(), sys.argv[2].encode(), bytes.fromhex(sys.argv[3]), sys.argv[4]\n"
        "c = Cipher(algorithms.AES(key), modes.CBC(iv))\n"
        "if op == 'enc':\n"
        "    p = padding.PKCS7(128).padder(); e = c.encryptor()\n"
        "    out = e.update(p.update(data) + p.finalize()) + e.finalize()\n"
        "else:\n"
        "    u = padding.PKCS7(128).unpadder(); d = c.decryptor()\n"
        "    out = u.update(d.update(data) + d.finalize()) + u.finalize()\n"
        "print(out.hex().upper())\n";
    // The key texts of the tests are letters and digits only, so plain single quotes are safe here.
    const std::string command = "/usr/bin/python3 -c \"" + std::string(script) + "\" '" + key + "' '" + iv + "' '" +
                                hexData + "' " + (encrypt ? "enc" : "dec");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe))
        out += chunk;
    if (pclose(pipe) != 0)
        return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}
