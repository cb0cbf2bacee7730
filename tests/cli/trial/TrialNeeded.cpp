// A library the new updater below needs and a player's updater-lib/ does not have.
int TrialNeeded()
{
    return 0;
}
