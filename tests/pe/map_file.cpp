// map_file.cpp - whole files, lld-link map symbols and the code's
// instructions for the image tests.
#include "map_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/process.h"

namespace pe {

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FindMapSymbol(const std::string &mapText, const std::string &symbol, uint64_t *address,
                   std::string *object)
{
    // Lines of the publics list: "sect:offset  symbol  address  object".
    std::istringstream lines(mapText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string where, name, addr, obj;
        if (!(words >> where >> name >> addr >> obj) || name != symbol)
            continue;
        *address = std::stoull(addr, nullptr, 16);
        *object = obj;
        return true;
    }
    return false;
}

// What a 486 cannot run, or a 486SX without its x87: a name for the first
// offending instruction of a disassembled line ("cmovnel %ecx, %eax"), or
// nullptr. x87 mnemonics all start with f; MMX and SSE show in their
// registers, the rest by name.
static const char *NotFor486(const std::string &mnemonic, const std::string &operands)
{
    static const char *const kNames[] = {"cmov", "rdtsc", "rdpmc", "cmpxchg8b", "sysenter", "syscall", "emms",
                                         "ldmxcsr", "stmxcsr", "sfence", "lfence", "mfence", "prefetch",
                                         "movnti", "clflush", "ud2"};
    for (const char *name : kNames)
        if (mnemonic.rfind(name, 0) == 0)
            return name;
    if (mnemonic[0] == 'f')
        return "x87";
    for (const char *reg : {"%xmm", "%ymm", "%zmm", "%mm", "%st"})
        if (operands.find(reg) != std::string::npos)
            return reg;
    return nullptr;
}

void CheckCodeRunsOnA486(const std::string &objdump, const std::string &exe, uint64_t codeEnd)
{
    std::vector<std::string> args = {"-d", "--no-show-raw-insn", exe};
    if (codeEnd != 0)
        args.push_back("--stop-address=" + std::to_string(codeEnd));
    testsupport::RunResult dump = testsupport::RunProgram(objdump, args, {}, 60000);
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // Instruction lines: "  401000:      \tpushl\t%ebp".
    std::istringstream lines(dump.out);
    int instructions = 0;
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || line.compare(0, 2, "  ") != 0)
            continue;
        std::istringstream words(line.substr(colon + 1));
        std::string mnemonic, operands;
        if (!(words >> mnemonic))
            continue;
        std::getline(words, operands);
        instructions++;
        const char *bad = NotFor486(mnemonic, operands);
        EXPECT_EQ(bad, nullptr) << bad << ": " << line;
    }
    EXPECT_GT(instructions, 100) << "no code disassembled from " << exe;
}

}  // namespace pe
