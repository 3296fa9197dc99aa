// Prints the interface's command module (web/src/generated/commands.ts) from the command
// table, or writes it to the path given as the only argument.
#include "app/command_table.hpp"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    const std::string module = zel::app::commands_typescript();
    if (argc < 2) {
        std::cout << module;
        return 0;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << module;
    return file ? 0 : 1;
}
