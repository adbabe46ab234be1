#pragma once

// Where an unpacking through a staging folder stopped (StagedTree, TreeMove).
enum class StagedStep {
    Done,
    Unpack, // the staging folder could not be made or the archiver failed
    Link, // a staged link leads outside (error names it)
    Conflict, // a staged file would replace a folder, or the reverse, or a
              // folder on the way is another user's; nothing moved
    Move, // a folder or file that could not be moved in (error names it);
          // all or nothing: what had moved in is taken out again and every
          // replaced file put back; in place: what had moved in stays, each
          // file whole
    Stranded, // as Move, but some replaced files could not be put back: they
              // wait beside the staging folder (error names them and that
              // folder)
};
