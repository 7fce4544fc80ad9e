" Files ending in .qv are Quorvel programs.
au BufRead,BufNewFile *.qv setfiletype quorvel
