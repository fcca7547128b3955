/* Section layout of the stub. Every PE section costs at least one 512-byte
   piece of the file, so the read-only parts (code, constants, the import
   tables, the resources) share one section; only writable data,
   zero-filled data and relocations get their own. The loader finds the
   import tables and the resources through the data directory, not by
   section name. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rdata.*)
    . = ALIGN(4);
    /* With the import tables outside a section named .idata, the linker
       takes the import directory and the import address table from these
       symbols, as addresses relative to the image base. */
    ".idata$2" = ABSOLUTE (.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The end of the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE (.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE (.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE (.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    /* The resources (icon, manifest), read-only with the rest. A section
       of their own would cost a 512-byte piece for the section and another
       for its entry in the headers. The linker fills the resource
       directory entry only for a section named .rsrc, so
       set_resource_directory.sh writes it from these two symbols after
       the link. */
    . = ALIGN(4);
    __qorv_rsrc_start = .;
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
    __qorv_rsrc_end = .;
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.data.*)
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(SORT(.bss$*))
    *(.bss.*)
    *(COMMON)
  }
  /* Nothing runs before the entry point: a static constructor would be
     silently skipped, so it fails the link instead. */
  .ctors BLOCK(__section_alignment__) :
  {
    KEEP (*(.ctors)) KEEP (*(.ctor)) KEEP (*(.ctors.*))
    KEEP (*(.init_array)) KEEP (*(.init_array.*))
    KEEP (*(SORT(.CRT$X*)))
  }
  ASSERT (SIZEOF (.ctors) == 0, "static constructors in the stub: nothing would run them")
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
  }
}
