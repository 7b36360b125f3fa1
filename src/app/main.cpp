/*
 * Passes the process arguments to StartApplication, whose result becomes the exit code.
 */
#include "app/app.h"

int main(int argc, char **argv)
{
    return StartApplication(argc, argv);
}
