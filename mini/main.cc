// VornMini: one browser window on a local page of the suite.

#include "mini/RunMain.h"

int main(int argc, char** argv) {
    client::RunMain(argc, argv);
    return 0;
}
