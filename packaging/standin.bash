# bash completion for standin: its commands, each command's options, the
# values of those options, and file names by extension (images for images,
# view and window; modules for modules and --module; PNG for --out; folders
# for --save). Folders are always offered, to walk into.

_standin_image_extensions='exr|hdr|pic|rgbe|tif|tiff|png|jpg|jpeg'

# _standin_reply COMPGEN-ARGUMENTS...: the words compgen gives, one each, even
# with spaces in them.
_standin_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

# _standin_files CURRENT [EXTENSIONS]: folders and the files whose extension,
# in any case, is one of EXTENSIONS (an alternation, "png|jpg"); every file
# when EXTENSIONS is empty.
_standin_files() {
    local cur=$1 extensions=$2 path
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    for path in $(compgen -f -- "$cur"); do
        if [[ -d $path || -z $extensions || ${path,,} =~ \.($extensions)$ ]]; then
            COMPREPLY+=("$path")
        fi
    done
}

# _standin_options_ended: true when "--" stands before the word completed:
# what follows it is never an option.
_standin_options_ended() {
    local i
    for ((i = 2; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done
    return 1
}

_standin() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands='modules images demo view render run window help'
    local limits='--max-pixels --memory-budget'
    local options files
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        _standin_reply -W "$commands --help --version" -- "$cur"
        return
    fi
    # files: the extensions of the command's operands, "" for any file,
    # "none" when it takes none.
    case ${COMP_WORDS[1]} in
    modules) options='' files='so' ;;
    images) options=$limits files=$_standin_image_extensions ;;
    demo) options='--out --size' files=none ;;
    view) options="--pick --channel --out --module $limits" files=$_standin_image_extensions ;;
    render) options='--size --frames --fixed --save --module' files=none ;;
    run) options=$limits files='' ;;
    window) options="--module --demo --echo-fields --size --listen $limits" files=$_standin_image_extensions ;;
    help)
        ((COMP_CWORD == 2)) && _standin_reply -W "$commands" -- "$cur"
        return
        ;;
    *) return ;;
    esac
    options="$options --help"

    if ! _standin_options_ended; then
        case $prev in
        --module)
            _standin_files "$cur" so
            return
            ;;
        --out)
            _standin_files "$cur" png
            return
            ;;
        --save)
            compopt -o filenames 2>/dev/null
            _standin_reply -d -- "$cur"
            return
            ;;
        --channel)
            _standin_reply -W 'bw r g b' -- "$cur"
            return
            ;;
        --size | --pick | --frames | --max-pixels | --memory-budget)
            return
            ;;
        esac
        if [[ $cur == -* || $files == none ]]; then
            _standin_reply -W "$options" -- "$cur"
            return
        fi
    fi
    [[ $files == none ]] || _standin_files "$cur" "$files"
}

complete -F _standin standin
