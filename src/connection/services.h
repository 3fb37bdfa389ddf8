#pragma once

namespace hq::drafts {
class DraftStore;
}

namespace hq::listings {
class AddedListings;
}

namespace hq::spelling {
class Speller;
}

namespace hq::connection {

// The program's services beside its session: made once by ClientProgram (a test makes its own) and
// handed to the windows that use them, so that none is found by looking.
struct ProgramServices
{
    // Null while the program keeps no drafts.
    drafts::DraftStore* drafts = nullptr;
    // The answers to the new listing wizards' add requests, which outlive the wizard that asked.
    listings::AddedListings* addedListings = nullptr;
    // Null while the program checks no spelling.
    spelling::Speller* speller = nullptr;
};

} // namespace hq::connection
