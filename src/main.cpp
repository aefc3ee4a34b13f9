// Entry point: parse the command line and hand over to the application.
#include "app/application.h"

int main(int argc, char** argv) {
    return vexa::ApplicationMain(argc, argv);
}
