// A library without plug-in metadata.
int fixtureNotAPlugin()
{
    return 1;
}
