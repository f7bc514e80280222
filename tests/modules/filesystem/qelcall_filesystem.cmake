# Runs FileSystem calls through qelcall in a fresh folder and compares what it prints: files are
# written, appended, read back, copied, moved (copied, then deleted) and deleted, folders made,
# copied, listed and deleted; on the asynchronous road the outcomes come back as events.
include(${CMAKE_CURRENT_LIST_DIR}/../../support/qelcall.cmake)
set(QELCALL_OPTIONS --quiet 100 --instance-id 4)
set(QELCALL_TIMEOUT 30)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(W "${WORK}")
qelcall_check("\
[\"qel.FileSystem.create\"]
[\"qel.FileSystem.saveFile\", 0, \"${W}/a.txt\", \"one\"]
[\"qel.FileSystem.appendFile\", 0, \"${W}/a.txt\", \" two\"]
[\"qel.FileSystem.loadFile\", 0, \"${W}/a.txt\"]
[\"qel.FileSystem.getFileSize\", 0, \"${W}/a.txt\"]
[\"qel.FileSystem.copyFile\", 0, \"${W}/a.txt\", \"${W}/b.txt\"]
[\"qel.FileSystem.copyFile\", 0, \"${W}/b.txt\", \"${W}/moved.txt\"]
[\"qel.FileSystem.deleteFile\", 0, \"${W}/b.txt\"]
[\"qel.FileSystem.fileExists\", 0, \"${W}/b.txt\"]
[\"qel.FileSystem.loadFileHEX\", 0, \"${W}/moved.txt\"]
[\"qel.FileSystem.makeFolder\", 0, \"${W}/d\"]
[\"qel.FileSystem.copyFile\", 0, \"${W}/a.txt\", \"${W}/d/in.txt\"]
[\"qel.FileSystem.copyFolder\", 0, \"${W}/d\", \"${W}/e\"]
[\"qel.FileSystem.copyFolder\", 0, \"${W}/d\", \"${W}/d/inside\"]
[\"qel.FileSystem.getFileList\", 0, \"${W}/e\", \"*.txt\"]
[\"qel.FileSystem.deleteFolder\", 0, \"${W}/e\", \"ask\"]
[\"qel.FileSystem.folderExists\", 0, \"${W}/e\"]
[\"qel.FileSystem.deleteFolder\", 0, \"${W}/nothing\", \"noask\"]
[\"qel.FileSystem.loadFile\", 0, \"${W}\"]
[\"qel.FileSystem.getFileSize\", 7, \"${W}/a.txt\"]
" "\
reply 0
reply true
reply true
reply \"one two\"
reply \"7\"
reply true
reply true
reply true
reply false
reply \"6f6e652074776f\"
reply true
reply true
reply true
reply false
reply [ \"in.txt\" ]
message : Really delete folder?
reply true
reply false
reply false
reply \"\"
reply \"18446744073709551615\"
")

# Calls that the command thread runs in order; each outcome is an event to instance 4.
qelcall_check_apart("\
[\"qel.FileSystem.create\"]
[\"qel.FileSystem.findFile\", 0, \"${W}/d/*.txt\"]
[\"qel.FileSystem.copyFolder\", 0, \"${W}/d\", \"${W}/f\"]
[\"qel.FileSystem.copyFolder\", 0, \"${W}/d\", \"${W}/f\"]
[\"qel.FileSystem.getFolderList\", 0, \"${W}/f\"]
[\"qel.FileSystem.getFileList\", 0, \"${W}/f\", \"*.txt\"]
[\"qel.FileSystem.appendFile\", 0, \"${W}/no/such\", \"x\"]
" "\
reply-default
reply-default
reply-default
reply-default
reply-default
reply-default
reply-default
event onResult 4 { \"result\": \"in.txt\" }
event onComplete 4 { }
event onIOError 4 { }
event onIOError 4 { }
event onResult 4 { \"result\": [ \"in.txt\" ] }
event onIOError 4 { }
" --async)
file(REMOVE_RECURSE "${WORK}")
