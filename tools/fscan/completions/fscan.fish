# fish completion for fscan: options, the values of --format, --checksums,
# --hash, --type and --trace-level, the file systems of the drives for --keep-fs and --drop-fs,
# files for --match-*, --check, --audit and --trace, files and directories for paths.

function __fscan_file_systems
    command fscan --drives 2>/dev/null | awk '{ print $3 }' | sort -u
end

# Paths name directories and files.
complete -c fscan -F

complete -c fscan -l top -x -a '(__fish_complete_directories)' -d 'Scan PATH without its subdirectories'
complete -c fscan -s d -l max-depth -x -d 'Only files at most N levels below each PATH'
complete -c fscan -l min-depth -x -d 'Only files at least N levels below each PATH'
complete -c fscan -l one-file-system -d 'Do not scan the drives mounted below a PATH'
complete -c fscan -s x -l exclude -x -a '(__fish_complete_directories)' -d 'Leave out PATH and its subdirectories'
complete -c fscan -l exclude-top -x -a '(__fish_complete_directories)' -d 'Leave out the files directly in PATH'
complete -c fscan -l keep-fs -x -a '(__fscan_file_systems)' -d 'Scan only drives with this file system'
complete -c fscan -l drop-fs -x -a '(__fscan_file_systems)' -d 'Leave out drives with this file system'
complete -c fscan -s f -l filter -x -d 'Report the files for which EXPR is 1'
complete -c fscan -s s -l case-sensitive -d 'Match names and paths with regard to case'
complete -c fscan -l min-size -x -d 'Only files of at least SIZE bytes (10k, 2Mi, ...)'
complete -c fscan -l max-size -x -d 'Only files of at most SIZE bytes (10k, 2Mi, ...)'
complete -c fscan -l changed-within -x -d 'Only files modified at or after WHEN (2d, YYYY-MM-DD)'
complete -c fscan -l changed-before -x -d 'Only files modified before WHEN (2d, YYYY-MM-DD)'
complete -c fscan -s t -l type -x -a 'f\t"regular file" l\t"symbolic link" p\tFIFO s\tsocket c\t"character device" b\t"block device"' -d 'Only files of this kind'
complete -c fscan -l match-crc32 -r -F -d 'Report only files whose CRC-32 is listed in FILE'
complete -c fscan -l match-q32 -r -F -d 'Report only files whose Q32 is listed in FILE'
complete -c fscan -l match-md5 -r -F -d 'Report only files whose MD5 is listed in FILE'
complete -c fscan -l match-sha1 -r -F -d 'Report only files whose SHA-1 is listed in FILE'
complete -c fscan -l match-sha256 -r -F -d 'Report only files whose SHA-256 is listed in FILE'
complete -c fscan -l unmatched -d 'Report only files whose digests are on none of the lists'
complete -c fscan -l checksums -x -a '(__fish_complete_list , "printf \'%s\n\' crc32 q32 md5")' -d 'Have the provider compute these checksums too'
complete -c fscan -s j -l threads -x -d 'Lend N threads to the scan'
complete -c fscan -l cpu -x -d 'CPU-throttle setting handed to the provider'
complete -c fscan -l budget -x -d 'Time budget in milliseconds'
complete -c fscan -l trace -r -F -d "Write the provider's trace to FILE"
complete -c fscan -l trace-level -x -a '0 1 2 3 4' -d 'Trace detail, 0 (off) to 4 (all)'
complete -c fscan -l progress -d 'Show a live line on stderr'
complete -c fscan -l no-progress -d 'Hide the live line'
complete -c fscan -l format -x -a 'text json csv md5sum sha1sum sha256sum bsd sfv hashdeep' -d 'Output format'
complete -c fscan -l hash -x -a '(__fish_complete_list , "printf \'%s\n\' crc32 q32 md5 sha1 sha256")' -d 'Add these digests to json and csv'
complete -c fscan -l relative -d 'Print paths relative to the PATH whose walk found them'
complete -c fscan -s 0 -l print0 -d 'End each path with NUL instead of a newline'
complete -c fscan -l count -d 'Print only the number of files reported'
complete -c fscan -s c -l check -r -F -d 'Read each file MANIFEST names and compare its digests'
complete -c fscan -l audit -r -F -d 'Hold the files of the PATHs against the known files of MANIFEST'
complete -c fscan -l quiet -d 'Only the failures (--check) or the summary (--audit)'
complete -c fscan -s v -l verbose -d "Every file's line (--audit)"
complete -c fscan -l drives -d 'Print the drives and exit'
complete -c fscan -s h -l help -d 'Print the help and exit'
complete -c fscan -l version -d 'Print the versions and digest kernels and exit'
