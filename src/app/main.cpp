/*
 * Runs the client through runClient and exits with its result.
 */
#include "app/clientmain.h"

int main(int argc, char* argv[])
{
    return hq::app::runClient(argc, argv);
}
